/*
 * Offers a blocking HTTP GET and a WebSocket client on top of libsoup. A WebSocket client owns a
 * GLib main context that runs only inside connect and receive. While it runs, arriving text is
 * split into frames for the inbox and a close sets a flag; receive then takes frames from the
 * front. Between those calls nothing is dispatched, so the open state and the message count are
 * those of the last run.
 */
#include "platform/ws_client.hpp"

#include <libsoup/soup.h>

#include <deque>

#include "core/text.hpp"

namespace tovrin::platform {

// Names are compared without regard to ASCII case, so "content-type" finds "Content-Type". Of
// repeated headers the first one wins.
std::optional<std::string> HttpAnswer::header(std::string_view name) const {
    for (const auto& [k, v] : headers)
        if (to_lower_ascii(k) == to_lower_ascii(name)) return v;
    return std::nullopt;
}

namespace {

// A main context of its own, the thread default while the client works in it.
struct Context {
    GMainContext* ctx = g_main_context_new();
    ~Context() { g_main_context_unref(ctx); }
};

// libsoup attaches its sources to the thread's default context, so calls into it are made while a
// Pushed exists. The destructor pops on early returns too, and it must run on the thread that
// pushed.
struct Pushed {
    GMainContext* ctx;
    explicit Pushed(GMainContext* c) : ctx(c) { g_main_context_push_thread_default(ctx); }
    ~Pushed() { g_main_context_pop_thread_default(ctx); }
};

// Iterates `ctx` until `done` holds or `timeout` passes.
template <class Pred>
bool iterate_until(GMainContext* ctx, Pred done, std::chrono::milliseconds timeout) {
    auto until = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        // The predicate is tested before the deadline, so a condition that already holds succeeds
        // even with a zero timeout. With a zero timeout and nothing ready, the context is not run
        // at all.
        if (std::chrono::steady_clock::now() >= until) return false;
        // The iteration below blocks until some source is ready. This 20 ms tick wakes it on a
        // silent connection, so the deadline is looked at again in time.
        GSource* tick = g_timeout_source_new(20);
        g_source_set_callback(tick, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr, nullptr);
        g_source_attach(tick, ctx);
        g_main_context_iteration(ctx, TRUE);
        // Another source may have ended the iteration first, so the tick is removed before the
        // next round adds a new one.
        g_source_destroy(tick);
        g_source_unref(tick);
    }
    return true;
}

}  // namespace

// Fails only when the address cannot be parsed or the exchange breaks down. An HTTP error is an
// ordinary answer: a 404 comes back with its status, headers and body.
Result<HttpAnswer> http_get(const std::string& url, const Headers& headers) {
    SoupSession* session = soup_session_new();
    SoupMessage* msg = soup_message_new("GET", url.c_str());
    if (!msg) {
        g_object_unref(session);
        return fail("not an address: " + url);
    }
    // Replacing means that the last of several entries with the same name is sent.
    for (const auto& [k, v] : headers)
        soup_message_headers_replace(soup_message_get_request_headers(msg), k.c_str(), v.c_str());
    GError* err = nullptr;
    GBytes* body = soup_session_send_and_read(session, msg, nullptr, &err);
    if (!body) {
        std::string why = err ? err->message : "request failed";
        g_clear_error(&err);
        g_object_unref(msg);
        g_object_unref(session);
        return fail(why);
    }
    HttpAnswer answer;
    answer.status = static_cast<int>(soup_message_get_status(msg));
    SoupMessageHeadersIter it;
    soup_message_headers_iter_init(&it, soup_message_get_response_headers(msg));
    const char *name, *value;
    while (soup_message_headers_iter_next(&it, &name, &value)) answer.headers.emplace_back(name, value);
    gsize n = 0;
    auto* data = static_cast<const char*>(g_bytes_get_data(body, &n));
    // An empty body can come with a null pointer, which must not reach assign.
    answer.body.assign(data ? data : "", n);
    g_bytes_unref(body);
    g_object_unref(msg);
    g_object_unref(session);
    return answer;
}

// The signal handlers hold this object's address, so it lives on the heap and keeps its place when
// the owning pointer moves.
struct WsClient::State {
    Context context;
    SoupSession* session = nullptr;
    SoupWebsocketConnection* conn = nullptr;
    // Text frames in order of arrival, waiting for receive.
    std::deque<std::string> inbox;  // frames
    // Counts text messages, not frames; one message may add several frames.
    std::size_t messages = 0;
    bool closed = false;
    ~State() {
        if (conn) {
            // Disconnected before closing, so the handlers cannot write into a State that is being
            // destroyed. The context is a member and is released after this body, when the
            // connection and session references are gone.
            g_signal_handlers_disconnect_by_data(conn, this);
            if (soup_websocket_connection_get_state(conn) == SOUP_WEBSOCKET_STATE_OPEN)
                soup_websocket_connection_close(conn, SOUP_WEBSOCKET_CLOSE_NORMAL, nullptr);
            g_object_unref(conn);
        }
        if (session) g_object_unref(session);
    }
};

WsClient::WsClient(std::unique_ptr<State> state) : state_(std::move(state)) {}
WsClient::~WsClient() = default;

// Starts the handshake and runs the context until the callback reports or the time is up. An empty
// origin is passed as null, which leaves the header out.
Result<std::unique_ptr<WsClient>> WsClient::connect(const std::string& url, const std::string& origin,
                                                    std::chrono::milliseconds timeout) {
    auto state = std::make_unique<State>();
    Pushed pushed(state->context.ctx);
    state->session = soup_session_new();
    SoupMessage* msg = soup_message_new("GET", url.c_str());
    if (!msg) return fail("not an address: " + url);
    struct Pending {
        bool done = false;
        SoupWebsocketConnection* conn = nullptr;
        std::string error;
    } pending;
    soup_session_websocket_connect_async(
        state->session, msg, origin.empty() ? nullptr : origin.c_str(), nullptr, G_PRIORITY_DEFAULT, nullptr,
        [](GObject* source, GAsyncResult* res, gpointer p) {
            auto* pend = static_cast<Pending*>(p);
            GError* err = nullptr;
            pend->conn = soup_session_websocket_connect_finish(SOUP_SESSION(source), res, &err);
            if (err) pend->error = err->message;
            g_clear_error(&err);
            pend->done = true;
        },
        &pending);
    bool finished = iterate_until(state->context.ctx, [&] { return pending.done; }, timeout);
    // Read while the message is still held, since the reference is dropped next.
    int status = static_cast<int>(soup_message_get_status(msg));
    g_object_unref(msg);
    if (!finished) return fail("the connection was not made in time");
    if (!pending.conn) {
        // A server that answers without upgrading is reported by its status, such as "HTTP 403".
        // With status 0 there was no HTTP answer, and with 101 the upgrade itself went wrong; both
        // give libsoup's own error text.
        if (status != 0 && status != 101) return fail("HTTP " + std::to_string(status));
        return fail(pending.error);
    }
    state->conn = pending.conn;
    // Allows incoming messages of up to 256 MiB, which is 268435456 bytes.
    soup_websocket_connection_set_max_incoming_payload_size(state->conn, 256ull * 1024 * 1024);
    g_signal_connect(state->conn, "message", G_CALLBACK(+[](SoupWebsocketConnection*, gint type, GBytes* bytes,
                                                            gpointer p) {
                         // Binary messages are dropped and not counted.
                         if (type != SOUP_WEBSOCKET_DATA_TEXT) return;
                         gsize n = 0;
                         auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &n));
                         auto* state = static_cast<State*>(p);
                         ++state->messages;
                         // One message may carry several frames, one per line.
                         std::string_view text(data ? data : "", n);
                         // "a\n\nb" yields "a" and "b": the empty line has end equal to at and is
                         // skipped. A trailing newline adds no frame either. An entirely empty
                         // message still gives one empty frame, which is why the loop runs while
                         // at equals the size.
                         for (std::size_t at = 0; at <= text.size();) {
                             std::size_t end = text.find('\n', at);
                             if (end == std::string_view::npos) end = text.size();
                             if (end > at || text.empty()) state->inbox.emplace_back(text.substr(at, end - at));
                             at = end + 1;
                         }
                     }),
                     state.get());
    g_signal_connect(state->conn, "closed", G_CALLBACK(+[](SoupWebsocketConnection*, gpointer p) {
                         // Frames that arrived before the close stay in the inbox and can still be
                         // received.
                         static_cast<State*>(p)->closed = true;
                     }),
                     state.get());
    return std::unique_ptr<WsClient>(new WsClient(std::move(state)));
}

// After a close the text is silently dropped; callers can ask open first.
void WsClient::send(const std::string& text) {
    Pushed pushed(state_->context.ctx);
    if (!state_->closed) soup_websocket_connection_send_text(state_->conn, text.c_str());
}

void WsClient::send_binary(const std::string& bytes) {
    Pushed pushed(state_->context.ctx);
    if (!state_->closed) soup_websocket_connection_send_binary(state_->conn, bytes.data(), bytes.size());
}

// Waits for a frame or a close. Frames still queued after a close are handed out first, so an
// empty result means a timeout or a closed and drained connection; open tells the two apart.
std::optional<std::string> WsClient::receive(std::chrono::milliseconds timeout) {
    Pushed pushed(state_->context.ctx);
    iterate_until(state_->context.ctx, [&] { return !state_->inbox.empty() || state_->closed; }, timeout);
    if (state_->inbox.empty()) return std::nullopt;
    std::string out = std::move(state_->inbox.front());
    state_->inbox.pop_front();
    return out;
}

// Changes only when connect or receive has run the context, so a close by the peer is not noticed
// between calls.
bool WsClient::open() const { return !state_->closed; }

std::size_t WsClient::messages() const { return state_->messages; }

}  // namespace tovrin::platform
