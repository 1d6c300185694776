/*
 * Puts the interface on screen in a GTK window with one web view and carries calls between its
 * page and the application. Setup builds the web context, the injected scripts, the view and the
 * window in that order, and nothing is shown until load is called. Requests for interface and node
 * files are answered from memory or from a slice stream. A committed load replaces the page
 * session, whose gate takes incoming messages and whose outbox sends frames back as script. GTK
 * and WebKit callbacks get the Webview as a raw pointer, so teardown disconnects the view's and
 * content manager's handlers before releasing those objects.
 */
#include "platform/window/webview_webkitgtk.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/pool.hpp"
#include "core/text.hpp"
#include "platform/bridge_script.hpp"
#include "platform/secret.hpp"

namespace tovrin::platform {

std::string interface_url(std::string_view page) {
    std::string url(kInterfacePrefix);
    url += page;
    return url;
}

// The session of one page load. The destructor uses both pointers without a null check, so a Page
// must have its outbox and its gate before it can be destroyed.
struct Webview::Page {
    std::shared_ptr<Outbox> outbox;
    std::unique_ptr<Gate> gate;
    // The gate closes before the outbox, because the gate is the one that posts into it.
    ~Page() {
        gate->close();
        outbox->close();
    }
};

namespace {

// The path of a URI of the form scheme://host/path?query#fragment, as it is written.
std::string_view uri_path(std::string_view uri) {
    auto scheme_end = uri.find("://");
    // Without a scheme, or without a slash after the host, the path is the root.
    if (scheme_end == std::string_view::npos) return "/";
    auto rest = uri.substr(scheme_end + 3);
    auto slash = rest.find('/');
    if (slash == std::string_view::npos) return "/";
    auto path = rest.substr(slash);
    auto end = path.find_first_of("?#");
    return end == std::string_view::npos ? path : path.substr(0, end);
}

// A stream over a slice of a node file, for bodies too large to read whole.
struct TovrinSliceStream {
    // GObject casts between the instance and its parent type, so the parent must stay the first
    // member.
    GInputStream parent;
    // A pointer to a shared_ptr, since GObject allocates the instance without running C++
    // constructors or destructors. The stream owns this heap object and deletes it in finalize.
    std::shared_ptr<const canvas::FileSlice>* slice;
    // Offset in the slice of the next byte to hand out.
    guint64 at;
};
// The class structure follows the same rule: the parent class comes first.
struct TovrinSliceStreamClass {
    GInputStreamClass parent_class;
};

// Defines tovrin_slice_stream_get_type and tovrin_slice_stream_parent_class, and binds the
// class_init and init functions below by their names, so these must keep the same prefix.
G_DEFINE_TYPE(TovrinSliceStream, tovrin_slice_stream, G_TYPE_INPUT_STREAM)

gssize slice_stream_read(GInputStream* stream, void* buffer, gsize count, GCancellable*, GError** error) {
    // Hands out at most kStreamChunk bytes a call. GIO accepts short reads and simply asks again,
    // so a large body is never held in memory as a whole. A result of 0 means the end of the
    // stream, and -1 goes together with a set error.
    auto* self = reinterpret_cast<TovrinSliceStream*>(stream);
    auto piece = (*self->slice)->read(self->at, std::min<gsize>(count, kStreamChunk));
    if (!piece) {
        g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_FAILED, piece.error().c_str());
        return -1;
    }
    std::memcpy(buffer, piece->data(), piece->size());
    self->at += piece->size();
    return static_cast<gssize>(piece->size());
}

// There is nothing to close here; the slice is released when the stream is finalized.
gboolean slice_stream_close(GInputStream*, GCancellable*, GError**) { return TRUE; }

// Drops this stream's share of the slice, then chains up so that GInputStream can release its own
// state. The delete also holds for a stream that never got a slice, as init leaves the pointer
// null.
void slice_stream_finalize(GObject* object) {
    delete reinterpret_cast<TovrinSliceStream*>(object)->slice;
    G_OBJECT_CLASS(tovrin_slice_stream_parent_class)->finalize(object);
}

void tovrin_slice_stream_class_init(TovrinSliceStreamClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = slice_stream_finalize;
    G_INPUT_STREAM_CLASS(klass)->read_fn = slice_stream_read;
    G_INPUT_STREAM_CLASS(klass)->close_fn = slice_stream_close;
}

void tovrin_slice_stream_init(TovrinSliceStream* self) {
    self->slice = nullptr;
    self->at = 0;
}

// Returns a new reference that the caller must release. The result does not depend on s staying
// alive: a slice is shared through its own shared_ptr, and g_bytes_new copies an in-memory body.
// That matters because WebKit reads the stream after the request handler has returned.
GInputStream* body_stream(const Served& s) {
    if (s.stream) {
        auto* stream = static_cast<TovrinSliceStream*>(g_object_new(tovrin_slice_stream_get_type(), nullptr));
        stream->slice = new std::shared_ptr<const canvas::FileSlice>(s.stream);
        return G_INPUT_STREAM(stream);
    }
    GBytes* bytes = g_bytes_new(s.body.data(), s.body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    return stream;
}

// Turns a Served answer into a WebKit response. The response and the request keep their own
// references, so the two local ones are dropped at the end.
void finish(WebKitURISchemeRequest* request, const Served& s) {
    GInputStream* stream = body_stream(s);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(s.body_size()));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(s.status), nullptr);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // Appending, unlike replacing, keeps repeated header names. The content type is also set on
    // the response itself, because WebKit takes the MIME type from that property.
    for (const auto& [name, value] : s.headers) {
        soup_message_headers_append(headers, name.c_str(), value.c_str());
        if (to_lower_ascii(name) == "content-type") webkit_uri_scheme_response_set_content_type(response, value.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

// The schemes that may be handed to the desktop. open_outside silently ignores a URI with another
// scheme, such as file.
bool opens_outside(std::string_view uri) {
    return starts_with(uri, "http://") || starts_with(uri, "https://") || starts_with(uri, "mailto:") ||
           starts_with(uri, "tel:");
}

const char* termination_reason(WebKitWebProcessTerminationReason reason) {
    switch (reason) {
        case WEBKIT_WEB_PROCESS_CRASHED: return "crashed";
        case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT: return "exceeded its memory limit";
        case WEBKIT_WEB_PROCESS_TERMINATED_BY_API: return "was terminated";
    }
    // Reached for a reason that is not listed above, for instance one added by a newer WebKit.
    return "ended";
}

}  // namespace

// Builds context, content manager, view and window, each needing the ones before it. page_ stays
// null until the first load is committed, so a message arriving earlier finds no gate.
Webview::Webview(GtkApplication* gtk_app, app::Application& application, WindowOptions options,
                 WindowServices services)
    : application_(application), options_(std::move(options)), services_(std::move(services)),
      secret_(random_secret(32)) {
    WebKitWebsiteDataManager* data = nullptr;
    // With a storage directory, the page's data and cache live in "webview" below it. Without one,
    // the ephemeral manager keeps them in memory and they end with the context.
    if (options_.storage_dir) {
        auto base = *options_.storage_dir / "webview";
        data = webkit_website_data_manager_new("base-data-directory", (base / "data").c_str(), "base-cache-directory",
                                               (base / "cache").c_str(), nullptr);
    } else {
        data = webkit_website_data_manager_new_ephemeral();
    }
    // The context holds its own reference to the data manager, so the local one can go.
    context_ = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);

    // Registering a scheme as secure makes WebKit treat its content like https, without mixed
    // content blocking. CORS enabling lets a page of one origin request the other scheme, subject
    // to the response's CORS headers; the interface and the node files have different origins.
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
    for (const char* scheme : {kInterfaceScheme, kNodeScheme}) {
        webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
    }
    webkit_web_context_register_uri_scheme(context_, kInterfaceScheme, on_interface_request, this, nullptr);
    webkit_web_context_register_uri_scheme(context_, kNodeScheme, on_node_request, this, nullptr);

    // The bridge object goes into the page's world, the message handler and its relay into an
    // isolated world: both into the interface's top frame only.
    content_ = webkit_user_content_manager_new();
    std::string pattern(kInterfacePrefix);
    pattern += '*';
    const char* allow[] = {pattern.c_str(), nullptr};
    std::string relay = bridge_relay_script();
    WebKitUserScript* relay_script =
        webkit_user_script_new_for_world(relay.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld, allow, nullptr);
    webkit_user_content_manager_add_script(content_, relay_script);
    webkit_user_script_unref(relay_script);
    // This script carries the secret that handle_message compares later, so it must be built from
    // the same secret_.
    std::string script = bridge_script(secret_);
    WebKitUserScript* user_script = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                           WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(content_, user_script);
    webkit_user_script_unref(user_script);
    // Extra scripts get the same frame, time and allow list as the bridge script and are added
    // after it. They run in the page's own world.
    for (const auto& extra : options_.extra_scripts) {
        WebKitUserScript* added = webkit_user_script_new(extra.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
        webkit_user_content_manager_add_script(content_, added);
        webkit_user_script_unref(added);
    }
    // The handler's name is the signal's detail. Connecting before registering the handler means
    // that no message can arrive while nobody listens.
    std::string signal = std::string("script-message-received::") + kBridgeHandler;
    g_signal_connect(content_, signal.c_str(), G_CALLBACK(on_message), this);
    webkit_user_content_manager_register_script_message_handler_in_world(content_, kBridgeHandler, kBridgeWorld);

    WebKitSettings* settings = webkit_settings_new();
    g_object_set(settings, "javascript-can-access-clipboard", TRUE, "javascript-can-open-windows-automatically",
                 FALSE, "enable-write-console-messages-to-stdout", options_.console_to_stdout ? TRUE : FALSE,
                 nullptr);

    // The context and the content manager can be set only while the view is constructed, so they
    // must be complete objects by now.
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager",
                                         content_, "settings", settings, nullptr));
    g_object_unref(settings);
    // GDK wants channels from 0 to 1, so a stored 51 becomes 0.2.
    GdkRGBA bg{options_.background[0] / 255.0, options_.background[1] / 255.0, options_.background[2] / 255.0,
               options_.background[3] / 255.0};
    webkit_web_view_set_background_color(view_, &bg);
    g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(view_, "create", G_CALLBACK(on_create), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
    g_signal_connect(view_, "permission-request", G_CALLBACK(on_permission_request), this);
    g_signal_connect(view_, "drag-data-received", G_CALLBACK(on_drag_data_received), this);

    // Tying the window to the GtkApplication keeps the application running for as long as the
    // window exists.
    window_ = GTK_WINDOW(gtk_application_window_new(gtk_app));
    gtk_window_set_title(window_, options_.title.c_str());
    gtk_window_set_default_size(window_, options_.width, options_.height);
    // Only the minimum size is filled in, and the mask names just that hint, so GTK ignores the
    // other fields.
    GdkGeometry hints{};
    hints.min_width = options_.min_width;
    hints.min_height = options_.min_height;
    gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
    GtkCssProvider* css = gtk_css_provider_new();
    char rule[96];
    std::snprintf(rule, sizeof rule, "window { background-color: rgba(%d, %d, %d, %.3f); }", options_.background[0],
                  options_.background[1], options_.background[2], options_.background[3] / 255.0);
    gtk_css_provider_load_from_data(css, rule, -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window_)), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
    // The icon is used only if the pixel buffer has exactly four bytes a pixel, as the pixbuf
    // reads rows of width times 4 bytes from it. A 64 by 64 icon needs 16384 bytes; with another
    // length the window goes without an icon.
    if (options_.icon_width > 0 &&
        options_.icon_rgba.size() == static_cast<std::size_t>(options_.icon_width) * options_.icon_height * 4) {
        GBytes* pixels = g_bytes_new(options_.icon_rgba.data(), options_.icon_rgba.size());
        GdkPixbuf* icon = gdk_pixbuf_new_from_bytes(pixels, GDK_COLORSPACE_RGB, TRUE, 8, options_.icon_width,
                                                    options_.icon_height, options_.icon_width * 4);
        g_bytes_unref(pixels);
        gtk_window_set_icon(window_, icon);
        g_object_unref(icon);
    }
    // Adding the view sinks its floating reference into the window. The references taken below are
    // therefore additional ones, matched by the unrefs in the destructor.
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    // The window owns the view from here; keep both alive until we let go of them.
    g_object_ref(window_);
    g_object_ref(view_);
    gtk_widget_show_all(GTK_WIDGET(window_));
}

// The page session goes first, because its outbox callback holds a raw pointer to the view. Then
// the handlers that carry this object as their data are disconnected, so that destroying the
// window cannot call back into a half-destroyed Webview. The objects themselves are released last.
Webview::~Webview() {
    page_.reset();
    g_signal_handlers_disconnect_by_data(view_, this);
    g_signal_handlers_disconnect_by_data(content_, this);
    g_object_unref(view_);
    gtk_widget_destroy(GTK_WIDGET(window_));
    g_object_unref(window_);
    g_object_unref(content_);
    g_object_unref(context_);
}

// Only starts the load. The page session is made later, when on_load_changed sees the commit.
void Webview::load() { webkit_web_view_load_uri(view_, interface_url(options_.page).c_str()); }

// Judges by the view's current address, which is null before the first load. The bridge's
// permission check and the browser permission requests both depend on this answer.
bool Webview::on_interface_page() const {
    const char* uri = webkit_web_view_get_uri(view_);
    return uri && starts_with(uri, kInterfacePrefix);
}

// Ends the previous session even when the new page is not an interface page. In that case page_
// stays null, and messages that still carry the right secret are dropped without an answer.
void Webview::new_page() {
    page_.reset();
    if (!on_interface_page()) return;
    auto page = std::make_unique<Page>();
    WebKitWebView* view = view_;
    // Sends a batch of frames as a single script call. Frames are pasted in as source text, so
    // each must be a complete JSON value: {"a":1} and {"b":2} become a call with
    // [{"a":1},{"b":2}]. The && guard turns the script into a no-op while the page has not defined
    // the function.
    page->outbox = Outbox::create([view](std::vector<std::string>& frames) {
        std::string script = "window.__tovrinDeliver&&window.__tovrinDeliver([";
        for (std::size_t i = 0; i < frames.size(); ++i) {
            if (i) script += ',';
            script += frames[i];
        }
        script += "]);";
        webkit_web_view_evaluate_javascript(view, script.data(), static_cast<gssize>(script.size()), nullptr,
                                            nullptr, nullptr, nullptr, nullptr);
    });
    // The address is checked again for each permission question, not once for the session. The
    // last callback shares ownership of the outbox, so the outbox exists for as long as the gate
    // may post.
    page->gate = std::make_unique<Gate>(
        application_,
        [this](std::string_view op) { return services_.allows(options_.label, on_interface_page(), op); },
        [this](std::string_view op, const Json& args) { return shell_op(op, args); },
        [outbox = page->outbox](std::string& frame) { return outbox->post(std::move(frame)); });
    page_ = std::move(page);
}

// The checks run from cheap to costly: size, then parsing, then the secret. Whatever fails one of
// them is counted in refused_ and gets no answer.
void Webview::handle_message(std::string_view text) {
    auto refuse = [&] {
        // The count is compared before it is raised, so only the first refusal is printed and a
        // flood of them cannot fill stderr.
        if (refused_++ == 0)
            std::fputs("tovrin-studio: refused a bridge call that did not come from the interface\n", stderr);
    };
    if (text.size() > kMaxFrameBytes) return refuse();
    auto msg = parse_json(text);
    if (!msg || !msg->is_object()) return refuse();
    auto secret = msg->find("secret");
    if (secret == msg->end() || !secret->is_string() || !same_secret(secret->get_ref<const std::string&>(), secret_))
        return refuse();
    // The secret has done its work here and is removed, so the gate and the code behind it do not
    // see it.
    msg->erase("secret");
    if (page_) page_->gate->handle(std::move(*msg));
}

// Answers the operations that need the window or the notifier. An empty optional tells the gate
// that the operation is not one of these, which differs from an Outcome holding an error or null.
std::optional<app::Outcome> Webview::shell_op(std::string_view op, const Json& args) {
    if (op == "notification|is_permission_granted") return app::Outcome(OJson(true));
    if (op == "notification|request_permission") return app::Outcome(OJson("granted"));
    if (op == "notification|notify") {
        // A missing or non-string argument counts as an empty text, not as an error.
        auto text = [&](const char* key) {
            auto it = args.find(key);
            return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
        };
        auto sent = services_.notifier->notify(text("title"), text("body"));
        if (!sent) return app::Outcome(sent.take_error());
        return app::Outcome(OJson(nullptr));
    }
    if (op == "window|is_fullscreen") {
        // The GDK window does not exist before the widget is realized; until then the answer is
        // false.
        GdkWindow* w = gtk_widget_get_window(GTK_WIDGET(window_));
        bool full = w && (gdk_window_get_state(w) & GDK_WINDOW_STATE_FULLSCREEN);
        return app::Outcome(OJson(full));
    }
    return std::nullopt;
}

// Opening runs on the shared pool so the main thread does not wait for the desktop. The task
// captures copies of the opener handle and the address instead of this object, and its result is
// ignored.
void Webview::open_outside(const std::string& uri) {
    if (!opens_outside(uri)) return;
    auto opener = services_.opener;
    Pool::shared().submit([opener, uri] { (void)opener->open(uri); });
}

void Webview::on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer p) {
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    auto* self = static_cast<Webview*>(p);
    if (!jsc_value_is_string(value)) {
        // A value that is not a string is passed on as empty text, which is no valid JSON, so it
        // is counted as refused like other bad messages.
        self->handle_message("");
        return;
    }
    char* text = jsc_value_to_string(value);
    self->handle_message(text ? text : "");
    g_free(text);
}

void Webview::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer p) {
    // At the commit the view's address is that of the new page, after redirects, which new_page
    // relies on. A reload commits too and so gets a fresh session.
    if (event == WEBKIT_LOAD_COMMITTED) static_cast<Webview*>(p)->new_page();
}

// TRUE means that the decision was made here; FALSE leaves it to WebKit's default, which lets the
// load go on.
gboolean Webview::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer p) {
    auto* self = static_cast<Webview*>(p);
    switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
            auto* action = webkit_navigation_policy_decision_get_navigation_action(
                WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
            // Mail and telephone links never show in a frame: they go to the desktop.
            if (starts_with(uri, "mailto:") || starts_with(uri, "tel:")) {
                self->open_outside(uri);
                webkit_policy_decision_ignore(decision);
                return TRUE;
            }
            return FALSE;
        }
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
            auto* action = webkit_navigation_policy_decision_get_navigation_action(
                WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            // A link that wants a new window never gets one here. Its address goes to the desktop
            // if the scheme is allowed, and the request is dropped either way.
            self->open_outside(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
            auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
            // Subresources and framed documents pass. An https link followed in the top frame
            // passes the navigation step above and is stopped here, before its page replaces the
            // interface.
            if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
            std::string uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
            if (starts_with(uri, kInterfacePrefix)) return FALSE;
            // The window shows the interface and nothing else; outside pages open in the browser.
            self->open_outside(uri);
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
    }
    return FALSE;
}

// Covers pages that ask for a new view by script. Returning null tells WebKit that no view was
// created.
GtkWidget* Webview::on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer p) {
    static_cast<Webview*>(p)->open_outside(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
    return nullptr;
}

void Webview::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer p) {
    auto* self = static_cast<Webview*>(p);
    std::fprintf(stderr, "tovrin-studio: the web process %s; loading the interface again\n",
                 termination_reason(reason));
    // The session belonged to the process that has just ended, so it is closed now and not only at
    // the next commit.
    self->page_.reset();
    // A page that takes its process down at once is not reloaded in a tight loop.
    gint64 now = g_get_monotonic_time();
    // Zero means no crash so far. With crashes at 100 s, 104 s and 115 s, the first loads at once,
    // the second comes 4 s after the one before and waits, and the third comes 11 s later and
    // loads at once again.
    bool again_soon = self->last_crash_us_ != 0 && now - self->last_crash_us_ < 10 * G_USEC_PER_SEC;
    self->last_crash_us_ = now;
    if (!again_soon) return self->load();
    // The timer gets its own reference to the view, released by g_object_unref when the timer is
    // removed. It does not use the Webview, which may be gone when the two seconds are over.
    g_timeout_add_seconds_full(G_PRIORITY_DEFAULT, 2, +[](gpointer view) -> gboolean {
        auto* v = WEBKIT_WEB_VIEW(view);
        webkit_web_view_reload(v);
        return G_SOURCE_REMOVE;
    }, g_object_ref(self->view_), g_object_unref);
}

// A page's File objects carry no paths. The web view takes a drop's data before the page sees the
// drop, so the paths of the files dropped on the window reach the interface as "dropped-files"
// ahead of the page's own drop event. Paths that are not UTF-8 cannot travel as JSON text and are
// left out.
void Webview::on_drag_data_received(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* data, guint, guint,
                                    gpointer p) {
    // The list is null when the dropped data holds no addresses, such as plain text.
    gchar** uris = data ? gtk_selection_data_get_uris(data) : nullptr;
    if (!uris) return;
    OJson paths = OJson::array();
    for (gchar** uri = uris; *uri; ++uri) {
        // Gives null for an address that is not a local file, which is then skipped; g_free
        // accepts null.
        gchar* path = g_filename_from_uri(*uri, nullptr, nullptr);
        if (path && g_utf8_validate(path, -1, nullptr)) paths.push_back(std::string(path));
        g_free(path);
    }
    g_strfreev(uris);
    // A drop without a usable path emits no event at all.
    if (!paths.empty()) static_cast<Webview*>(p)->application_.events().emit("dropped-files", OJson{{"paths", paths}});
}

gboolean Webview::on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer p) {
    // The interface may use the clipboard and, for the browser's speech recognition, the
    // microphone; nothing else is granted (notifications go through the bridge), and no other
    // page gets anything.
    bool own = static_cast<Webview*>(p)->on_interface_page();
    bool clipboard = WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request);
    // The type check comes first because the casts after it need a user media request. A request
    // for microphone and camera together is denied as a whole.
    bool microphone = WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request) &&
                      webkit_user_media_permission_is_for_audio_device(WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request)) &&
                      !webkit_user_media_permission_is_for_video_device(WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request));
    if (own && (clipboard || microphone))
        webkit_permission_request_allow(request);
    else
        webkit_permission_request_deny(request);
    // TRUE tells WebKit that the request has been answered.
    return TRUE;
}

// The query and fragment are cut off before the lookup, so "/app.js?v=1" and "/app.js" ask for the
// same file.
void Webview::on_interface_request(WebKitURISchemeRequest* request, gpointer p) {
    auto* self = static_cast<Webview*>(p);
    finish(request, serve_interface_file(self->services_.interface_file,
                                         uri_path(webkit_uri_scheme_request_get_uri(request))));
}

// Passes the full address on, query included. A header that was not sent leaves its field at the
// default, and the interface's origin is the only one named to the node file server.
void Webview::on_node_request(WebKitURISchemeRequest* request, gpointer) {
    canvas::NodeRequest node;
    node.address = webkit_uri_scheme_request_get_uri(request);
    if (SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(request)) {
        if (const char* o = soup_message_headers_get_one(h, "Origin")) node.origin = o;
        if (const char* r = soup_message_headers_get_one(h, "Range")) node.range = r;
    }
    finish(request, serve_node_file(std::move(node), {kInterfaceOrigin}));
}

}  // namespace tovrin::platform
