/* The floor for a round trip over the development host's WebSocket: a bare libsoup 3 WebSocket
 * echo server on 127.0.0.1 (any free port) under the default main loop. Every text message that
 * comes on /ws is sent back as it came; nothing is checked. Prints "listening <port>" once it
 * listens. bench_devhost measures it beside tovrin-studio serve. */
#include "soup_listen.h"

static void on_message(SoupWebsocketConnection* conn, gint type, GBytes* message, gpointer data) {
    (void)data;
    if (type == SOUP_WEBSOCKET_DATA_TEXT) soup_websocket_connection_send_message(conn, SOUP_WEBSOCKET_DATA_TEXT, message);
}

static void on_closed(SoupWebsocketConnection* conn, gpointer data) {
    (void)data;
    g_object_unref(conn);
}

static void on_websocket(SoupServer* server, SoupServerMessage* msg, const char* path, SoupWebsocketConnection* conn,
                         gpointer data) {
    (void)server, (void)msg, (void)path, (void)data;
    g_object_ref(conn);
    g_signal_connect(conn, "message", G_CALLBACK(on_message), NULL);
    g_signal_connect(conn, "closed", G_CALLBACK(on_closed), NULL);
}

int main(void) {
    SoupServer* server = soup_server_new(NULL, NULL);
    soup_server_add_websocket_handler(server, "/ws", NULL, NULL, on_websocket, NULL, NULL);
    return soup_listen_and_run(server, "ws_echo");
}
