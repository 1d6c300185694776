/* The floor for the idle memory of the server modes: a minimal GLib + libsoup process, a
 * SoupServer listening on 127.0.0.1 (any free port) under the default main loop, serving
 * nothing. Prints "listening <port>" once it listens. Used by bench/serve_memory.sh. */
#include "soup_listen.h"

static void on_request(SoupServer* server, SoupServerMessage* msg, const char* path, GHashTable* query,
                       gpointer data) {
    (void)server, (void)path, (void)query, (void)data;
    soup_server_message_set_status(msg, 404, NULL);
}

int main(void) {
    SoupServer* server = soup_server_new(NULL, NULL);
    soup_server_add_handler(server, NULL, on_request, NULL, NULL);
    return soup_listen_and_run(server, "soup_idle");
}
