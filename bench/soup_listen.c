/*
 * Binds the caller's server to a free loopback port, reports that port on stdout and stays in the
 * main loop.
 */
#include "soup_listen.h"

#include <stdio.h>

int soup_listen_and_run(SoupServer* server, const char* name) {
    GError* err = NULL;
    if (!soup_server_listen_local(server, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &err)) {
        fprintf(stderr, "%s: %s\n", name, err->message);
        return 1;
    }
    GSList* uris = soup_server_get_uris(server);
    printf("listening %d\n", uris ? g_uri_get_port(uris->data) : 0);
    /* Piped stdout is block-buffered, so unflushed text would stay unseen while the loop runs. */
    fflush(stdout);
    g_slist_free_full(uris, (GDestroyNotify)g_uri_unref);
    g_main_loop_run(g_main_loop_new(NULL, FALSE));
    return 0;
}
