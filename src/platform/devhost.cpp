/*
 * Serves the interface, node files and the command bridge from one libsoup server on the loopback
 * interface. Plain requests and WebSocket upgrades both enter through on_request, which checks the
 * Host header first and then applies different rules to each kind; an upgrade that passes
 * continues to on_websocket. There a connection gets a gate for incoming text and an outbox for
 * outgoing frames, and is stored in a map that the signal handlers search by socket. The port,
 * token and capability are shared by the address building and the checks, and the port is final
 * only after start has succeeded.
 */
#include "platform/devhost.hpp"

#include <cstring>

#include "platform/mainloop.hpp"
#include "platform/secret.hpp"

namespace tovrin::platform {

// What one WebSocket owns. Members are destroyed in reverse order, so the gate goes before the
// outbox it posts to, and the outbox before the socket it sends on. The callbacks capture the
// outbox or the socket, not the Connection, so no reference cycle keeps it alive.
struct DevHost::Connection {
    std::shared_ptr<SoupWebsocketConnection> conn;
    std::shared_ptr<Outbox> outbox;
    std::unique_ptr<Gate> gate;
};

namespace {

// Sends a streamed body a piece at a time, the next piece once the last one was written.
struct BodyStream {
    // Shared ownership keeps the slice readable after the Served value that brought it has gone
    // out of scope.
    std::shared_ptr<const canvas::FileSlice> slice;
    std::uint64_t at = 0;

    // Called once directly and then after each written chunk. If reads fill whole chunks, a slice
    // of two and a half chunks gives two full pieces and a half one, and the fourth call reads
    // nothing and completes the body.
    static void next(SoupServerMessage* msg, gpointer p) {
        auto* self = static_cast<BodyStream*>(p);
        SoupMessageBody* body = soup_server_message_get_response_body(msg);
        auto piece = self->slice->read(self->at, kStreamChunk);
        if (!piece || piece->empty()) {
            soup_message_body_complete(body);
        } else {
            // Advances by what was really read, not by kStreamChunk, so a short read leaves no
            // gap.
            self->at += piece->size();
            // Copied because piece is a local that is destroyed when this function returns,
            // possibly before libsoup writes the bytes.
            soup_message_body_append(body, SOUP_MEMORY_COPY, piece->data(), piece->size());
        }
        // libsoup stops writing when it runs out of chunks, so it has to be woken after an append
        // and after the completion alike.
        soup_server_message_unpause(msg);
    }
};

void respond(SoupServerMessage* msg, const Served& s) {
    soup_server_message_set_status(msg, static_cast<guint>(s.status), nullptr);
    SoupMessageHeaders* h = soup_server_message_get_response_headers(msg);
    for (const auto& [name, value] : s.headers) soup_message_headers_append(h, name.c_str(), value.c_str());
    SoupMessageBody* body = soup_server_message_get_response_body(msg);
    if (!s.stream) {
        soup_message_body_append(body, SOUP_MEMORY_COPY, s.body.data(), s.body.size());
        return;
    }
    // Set before any piece is queued, because the headers go out first. The client learns the full
    // size although the body is read bit by bit.
    soup_message_headers_set_content_length(h, static_cast<goffset>(s.stream->length()));
    // Without this libsoup would keep the written chunks, and a large file would end up in memory
    // as a whole.
    soup_message_body_set_accumulate(body, FALSE);
    // A raw allocation owned by the message: the "finished" handler below deletes it, so nothing
    // else may free it.
    auto* stream = new BodyStream{s.stream, 0};
    g_signal_connect(msg, "wrote-chunk", G_CALLBACK(BodyStream::next), stream);
    g_signal_connect_swapped(msg, "finished", G_CALLBACK(+[](gpointer p) { delete static_cast<BodyStream*>(p); }),
                             stream);
    BodyStream::next(msg, stream);
}

Served forbidden() { return plain(403, "forbidden"); }

// Takes a reference of its own and gives it back in the deleter, so the socket object outlives
// libsoup's use of it for as long as a copy of the pointer exists.
std::shared_ptr<SoupWebsocketConnection> hold(SoupWebsocketConnection* conn) {
    g_object_ref(conn);
    return std::shared_ptr<SoupWebsocketConnection>(conn, [](SoupWebsocketConnection* c) { g_object_unref(c); });
}

}  // namespace

// Members are initialised in declaration order, and node_capability_ is derived from token_, so
// token_ has to stay declared before it in the class.
DevHost::DevHost(app::Application& application, DevHostOptions options)
    : application_(application),
      options_(std::move(options)),
      token_(random_secret()),
      node_capability_(platform::node_capability(token_)) {}

DevHost::~DevHost() {
    for (auto& [ws, conn] : connections_) {
        // Disconnected before the close below, because the "closed" handler erases from
        // connections_, which this loop is iterating over.
        g_signal_handlers_disconnect_by_data(ws, this);
        conn->gate->close();
        conn->outbox->close();
        // A close may be started only on an open socket; one that is already closing or closed is
        // left alone.
        if (soup_websocket_connection_get_state(ws) == SOUP_WEBSOCKET_STATE_OPEN)
            soup_websocket_connection_close(ws, SOUP_WEBSOCKET_CLOSE_GOING_AWAY, nullptr);
    }
    connections_.clear();
    // Null when start was not called. After a failed start the server still exists and is released
    // here.
    if (server_) {
        soup_server_disconnect(server_);
        g_object_unref(server_);
    }
}

// Meaningful after a successful start; before that port_ is still 0.
std::string DevHost::url() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/?token=" + token_;
}

Status DevHost::start() {
    server_ = soup_server_new("server-header", "tovrin-studio", nullptr);
    // A null path registers the handler for all paths. The server keeps the raw this pointer, so
    // the host must stay at its address while the server lives.
    soup_server_add_handler(server_, nullptr, on_request, this, nullptr);
    soup_server_add_websocket_handler(server_, nullptr, nullptr, nullptr, on_websocket, this, nullptr);
    // No permessage-deflate (browsers always offer it): on the loopback interface compressing
    // every message only costs the main loop its time (a run's lines are tens of megabytes).
    soup_server_remove_websocket_extension(server_, SOUP_TYPE_WEBSOCKET_EXTENSION_DEFLATE);
    GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
    GSocketAddress* addr = g_inet_socket_address_new(loopback, static_cast<guint16>(options_.port));
    g_object_unref(loopback);
    GError* err = nullptr;
    gboolean ok = soup_server_listen(server_, addr, static_cast<SoupServerListenOptions>(0), &err);
    g_object_unref(addr);
    if (!ok) {
        std::string why = err ? err->message : "unknown error";
        g_clear_error(&err);
        return fail("could not listen on 127.0.0.1:" + std::to_string(options_.port) + ": " + why);
    }
    port_ = options_.port;
    GSList* listeners = soup_server_get_listeners(server_);
    if (listeners) {
        GSocketAddress* local = g_socket_get_local_address(G_SOCKET(listeners->data), nullptr);
        if (local) {
            // Asks the socket because option 0 lets the system choose: if it picks 40123, port_
            // becomes 40123, and the Host check, the origins and url() all depend on that number.
            port_ = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(local));
            g_object_unref(local);
        }
    }
    // Frees the list cells alone; the sockets in them belong to the server.
    g_slist_free(listeners);
    return {};
}

// An exact match including the port. With port 5174, "localhost:5174" passes, while "localhost"
// without a port and "localhost:80" do not.
bool DevHost::host_allowed(SoupServerMessage* msg) const {
    const char* host = soup_message_headers_get_one(soup_server_message_get_request_headers(msg), "Host");
    if (!host) return false;
    std::string port = ":" + std::to_string(port_);
    return host == "127.0.0.1" + port || host == "localhost" + port;
}

std::vector<std::string> DevHost::origins() const {
    std::string port = ":" + std::to_string(port_);
    return {"http://127.0.0.1" + port, "http://localhost" + port};
}

bool DevHost::origin_allowed(std::string_view origin) const {
    for (const auto& o : origins())
        if (origin == o) return true;
    return false;
}

void DevHost::on_request(SoupServer*, SoupServerMessage* msg, const char*, GHashTable* query, gpointer p) {
    auto* self = static_cast<DevHost*>(p);
    SoupMessageHeaders* req = soup_server_message_get_request_headers(msg);
    if (!self->host_allowed(msg)) return respond(msg, forbidden());
    const char* origin = soup_message_headers_get_one(req, "Origin");

    if (soup_message_headers_header_contains(req, "Upgrade", "websocket")) {
        const char* token = query ? static_cast<const char*>(g_hash_table_lookup(query, "token")) : nullptr;
        // Stricter than for plain requests: a missing Origin is refused here, and so is the opaque
        // "null". The token must match as well.
        if (!origin || !self->origin_allowed(origin) || !token || !same_secret(token, self->token_))
            return respond(msg, forbidden());
        return;  // no status: the WebSocket handshake follows
    }
    // Sandboxed node pages ask with the opaque origin "null"; any other foreign page is refused.
    if (origin && std::strcmp(origin, "null") != 0 && !self->origin_allowed(origin))
        return respond(msg, forbidden());

    const char* method = soup_server_message_get_method(msg);
    // Comparing pointers works because libsoup interns method names, so equal names share one
    // address.
    if (method != SOUP_METHOD_GET && method != SOUP_METHOD_HEAD) {
        respond(msg, plain(405, "method not allowed"));
        soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Allow", "GET, HEAD");
        return;
    }
    // The path as it came, percent escapes and all: the node file server splits first and decodes after.
    std::string_view path = g_uri_get_path(soup_server_message_get_uri(msg));
    static constexpr std::string_view kNodes = "/tovrin/";
    if (path.substr(0, kNodes.size()) == kNodes) {
        // /tovrin/<capability>/<project>/<node>/<file>: without this launch's capability, no such file.
        auto rest = path.substr(kNodes.size());
        auto slash = rest.find('/');
        // For /tovrin/CAP/p/n/a.png, rest is "CAP/p/n/a.png" and slash is 3; "CAP" is compared and
        // the address becomes "/p/n/a.png", with its leading slash kept.
        if (slash == std::string_view::npos || !same_secret(rest.substr(0, slash), self->node_capability_))
            return respond(msg, plain(404, "not found"));
        canvas::NodeRequest node;
        node.address = std::string(rest.substr(slash));
        if (origin) node.origin = origin;
        if (const char* range = soup_message_headers_get_one(req, "Range")) node.range = range;
        return respond(msg, serve_node_file(std::move(node), self->origins()));
    }
    respond(msg, serve_interface_file(self->options_.interface_file, path));
}

void DevHost::on_websocket(SoupServer*, SoupServerMessage*, const char*, SoupWebsocketConnection* ws, gpointer p) {
    auto* self = static_cast<DevHost*>(p);
    soup_websocket_connection_set_max_incoming_payload_size(ws, kMaxIncomingMessage);
    auto c = std::make_shared<Connection>();
    c->conn = hold(ws);
    // Answers made on the main loop (the synchronous commands, refusals) go out at once; so do
    // those from worker threads while the loop sleeps (they hold its LoopLock, when the host's
    // loop has one, while they send); others wait for the loop. Frames written while earlier
    // ones wait for the loop go out with them in one message, one frame per line (a run's lines
    // come thousands at a time). libsoup copies each message as it sends it.
    c->outbox = Outbox::create_lines(
        [conn = c->conn](std::string_view message) {
            if (soup_websocket_connection_get_state(conn.get()) != SOUP_WEBSOCKET_STATE_OPEN) return;
            GBytes* bytes = g_bytes_new_static(message.data(), message.size());
            soup_websocket_connection_send_message(conn.get(), SOUP_WEBSOCKET_DATA_TEXT, bytes);
            g_bytes_unref(bytes);
        },
        Outbox::OwnThread::at_once, Outbox::kMessageBytes, Outbox::OtherThreads::at_once_when_idle);
    // Outgoing frames are moved into the outbox, so the gate must not expect its string to keep
    // its content after a post.
    c->gate = std::make_unique<Gate>(
        self->application_, self->options_.allows, nullptr,
        [outbox = c->outbox](std::string& frames) { return outbox->post(std::move(frames)); },
        app::FrameSession::Framing::lines);
    // Stored before the signals are connected, since both handlers find their connection through
    // this map.
    self->connections_[ws] = c;

    g_signal_connect(ws, "message", G_CALLBACK(+[](SoupWebsocketConnection* conn, gint type, GBytes* message,
                                                    gpointer data) {
                         auto* host = static_cast<DevHost*>(data);
                         auto it = host->connections_.find(conn);
                         if (it == host->connections_.end()) return;
                         if (type != SOUP_WEBSOCKET_DATA_TEXT)
                             return it->second->gate->refuse("expected a text frame, got a binary one");
                         gsize n = 0;
                         auto* bytes = static_cast<const char*>(g_bytes_get_data(message, &n));
                         // An empty message may come with a null data pointer, so a valid empty
                         // string stands in for it.
                         it->second->gate->handle_text(std::string_view(bytes ? bytes : "", n));
                     }),
                     self);
    g_signal_connect(ws, "closed", G_CALLBACK(+[](SoupWebsocketConnection* conn, gpointer data) {
                         auto* host = static_cast<DevHost*>(data);
                         auto it = host->connections_.find(conn);
                         if (it == host->connections_.end()) return;
                         // This copy keeps the connection alive once the map entry is erased,
                         // through both closes and into the posted task.
                         auto gone = it->second;
                         host->connections_.erase(it);
                         gone->gate->close();
                         gone->outbox->close();
                         // Released after the signal has returned, never inside its own emission.
                         post_to(g_main_context_get_thread_default(), [gone] {});
                     }),
                     self);
}

}  // namespace tovrin::platform
