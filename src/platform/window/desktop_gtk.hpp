// The Linux desktop services behind the application's platform interfaces, and the desktop
// application itself: one instance per session (a second launch hands its tovrin:// links to
// the running one and exits), the window "main", the setup step and the exit hook.
#pragma once

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/platform.hpp"
#include "platform/opener_gio.hpp"
#include "platform/window/webview_webkitgtk.hpp"

namespace tovrin::platform {

// System notifications through GIO's notification service of a registered application.
class GioNotifier : public app::Notifier {
public:
    explicit GioNotifier(GApplication* application) : application_(application) {}
    Status notify(const std::string& title, const std::string& body) override;

private:
    GApplication* application_;
};

// The GTK file choosers, shown on the main thread over the window that `parent` names.
class GtkDialogs : public app::Dialogs {
public:
    explicit GtkDialogs(std::function<GtkWindow*()> parent) : parent_(std::move(parent)) {}
    std::future<app::DialogAnswer> pick_folder(const std::string& title) override;
    std::future<app::DialogAnswer> save_file(const std::string& title, const std::string& file_name) override;

private:
    std::future<app::DialogAnswer> show(const std::string& title, GtkFileChooserAction action,
                                        const std::string& file_name);
    std::function<GtkWindow*()> parent_;
};

// The window "main" once it exists; requests are carried out on the main thread.
class GtkMainWindow : public app::MainWindow {
public:
    void attach(GtkWindow* window);
    Status unminimize() override;
    Status show() override;
    Status focus() override;

private:
    Status on_window(void (*act)(GtkWindow*));
    std::shared_ptr<GtkWindow*> window_ = std::make_shared<GtkWindow*>(nullptr);
};


// Runs the desktop application until it quits (its window closed, SIGINT, SIGTERM) and answers
// the exit status; a second launch hands its links to the running instance and answers at once.
// Within the window module; the executable reaches it through run_window (platform/window.hpp).
int run_desktop(DesktopOptions options);

}  // namespace tovrin::platform
