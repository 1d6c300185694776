/* The floor for the idle memory of the server modes: a minimal GLib + libsoup process, a
 * SoupServer listening on 127.0.0.1 (any free port) under the default main loop, serving
 * nothing. Prints "listening <port>" once it listens. Used by bench/serve_memory.sh. */
#include <libsoup/soup.h>
#include <stdio.h>

static void on_request(SoupServer* server, SoupServerMessage* msg, const char* path, GHashTable* query,
                       gpointer data) {
    (void)server, (void)path, (void)query, (void)data;
    soup_server_message_set_status(msg, 404, NULL);
}

int main(void) {
    SoupServer* server = soup_server_new(NULL, NULL);
    soup_server_add_handler(server, NULL, on_request, NULL, NULL);
    GError* err = NULL;
    if (!soup_server_listen_local(server, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &err)) {
        fprintf(stderr, "soup_idle: %s\n", err->message);
        return 1;
    }
    GSList* uris = soup_server_get_uris(server);
    printf("listening %d\n", uris ? g_uri_get_port(uris->data) : 0);
    fflush(stdout);
    g_slist_free_full(uris, (GDestroyNotify)g_uri_unref);
    g_main_loop_run(g_main_loop_new(NULL, FALSE));
    return 0;
}
