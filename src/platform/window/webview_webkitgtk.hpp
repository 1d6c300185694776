// The window "main": a GTK window holding one WebKit web view that shows the interface.
//
// The interface is served from its own origin, tovrin-app://localhost, out of the embedded
// files; node files come from the node file server under tovrin://localhost, a different
// origin, with a sandbox policy that gives every node document an opaque origin. The bridge
// script goes into the interface's top frame only and carries the launch's secret in its
// closure; the message handler lives in an isolated script world of that frame alone, so no
// page script or node frame can see or post to it. A message that is too large, or lacks the
// secret, is dropped unanswered, and every call is checked against the permission table
// before it runs.
// Answers, events and channel lines go back through one frame session per page load.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/lib.hpp"
#include "platform/gate.hpp"
#include "platform/mainloop.hpp"
#include "platform/served.hpp"
#include "platform/window.hpp"

namespace tovrin::platform {

inline constexpr const char* kInterfaceScheme = "tovrin-app";
inline constexpr const char* kInterfaceOrigin = "tovrin-app://localhost";
// The beginning of every address of an interface page.
inline constexpr std::string_view kInterfacePrefix = "tovrin-app://localhost/";
inline constexpr const char* kNodeScheme = "tovrin";

class Webview {
public:
    Webview(GtkApplication* gtk_app, app::Application& application, WindowOptions options,
            WindowServices services);
    ~Webview();
    Webview(const Webview&) = delete;
    Webview& operator=(const Webview&) = delete;

    GtkWindow* window() const { return window_; }
    WebKitWebView* view() const { return view_; }

    // Loads the interface's entry page.
    void load();

    // Bridge messages refused for want of the secret (node frames and anything else).
    std::uint64_t refused() const { return refused_; }

private:
    struct Page;
    static void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer self);
    static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer self);
    static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self);
    static gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer self);
    static void on_drag_data_received(GtkWidget*, GdkDragContext*, gint x, gint y, GtkSelectionData* data,
                                      guint info, guint time, gpointer self);
    static void on_interface_request(WebKitURISchemeRequest* request, gpointer self);
    static void on_node_request(WebKitURISchemeRequest* request, gpointer self);

    void handle_message(std::string_view text);
    std::optional<app::Outcome> shell_op(std::string_view op, const Json& args);
    bool on_interface_page() const;
    void open_outside(const std::string& uri);
    void new_page();

    app::Application& application_;
    WindowOptions options_;
    WindowServices services_;
    std::string secret_;
    WebKitWebContext* context_ = nullptr;
    WebKitUserContentManager* content_ = nullptr;
    GtkWindow* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    std::unique_ptr<Page> page_;
    std::uint64_t refused_ = 0;
    gint64 last_crash_us_ = 0;
};

// The interface page's address: tovrin-app://localhost/<page>.
std::string interface_url(std::string_view page);

}  // namespace tovrin::platform
