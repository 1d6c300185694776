/*
 * Runs the desktop application on a GtkApplication and keeps GTK work on its main loop.
 * run_desktop connects the signals and runs the loop; startup builds the services, the application
 * and the web view, and the first activate or open then sets the application up. Later ones raise
 * the window or pass on new links. Notifications, dialogs and window actions are handed over
 * through post_to, and a dialog answers through a future.
 */
#include "platform/window/desktop_gtk.hpp"

#include <glib-unix.h>

#include <cstdio>
#include <optional>

#include "app/lib.hpp"
#include "platform/mainloop.hpp"

namespace tovrin::platform {

Status GioNotifier::notify(const std::string& title, const std::string& body) {
    GApplication* app = application_;
    // The strings are captured by copy because the caller's may be gone when this runs. Success
    // means the notification was queued, not shown.
    post_to(nullptr, [app, title, body] {
        GNotification* n = g_notification_new(title.c_str());
        if (!body.empty()) g_notification_set_body(n, body.c_str());
        g_application_send_notification(app, nullptr, n);
        g_object_unref(n);
    });
    return {};
}

namespace {

// One open dialog. It passes from show() through the posted function to on_dialog_response, which
// deletes it.
struct DialogJob {
    std::promise<app::DialogAnswer> answer;
    GtkFileChooserNative* chooser = nullptr;
};

// Each path sets the promise exactly once: a path, a failure for a place without a local file
// name, or an empty optional when the dialog was cancelled or closed.
void on_dialog_response(GtkNativeDialog* dialog, gint response, gpointer p) {
    auto* job = static_cast<DialogJob*>(p);
    if (response == GTK_RESPONSE_ACCEPT) {
        char* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
        if (file) {
            job->answer.set_value(std::optional<app::fs::path>(app::fs::path(file)));
            g_free(file);
        } else {
            job->answer.set_value(fail("the chosen place is not a local file"));
        }
    } else {
        job->answer.set_value(std::optional<app::fs::path>());
    }
    // The reference came from gtk_file_chooser_native_new; closing the dialog does not release it.
    g_object_unref(job->chooser);
    delete job;
}

void run_on(GtkWindow* window, void (*act)(GtkWindow*)) { act(window); }

}  // namespace

std::future<app::DialogAnswer> GtkDialogs::show(const std::string& title, GtkFileChooserAction action,
                                                const std::string& file_name) {
    auto* job = new DialogJob();
    // Taken before posting, since the job may be deleted once the dialog is answered. Code on the
    // GTK thread must not block on this future: the response arrives on that same thread.
    auto future = job->answer.get_future();
    auto parent = parent_;
    post_to(nullptr, [job, parent, title, action, file_name] {
        bool save = action == GTK_FILE_CHOOSER_ACTION_SAVE;
        // The parent is asked for only now, so it is the window of this moment, or null when there
        // is none.
        job->chooser = gtk_file_chooser_native_new(title.c_str(), parent ? parent() : nullptr, action,
                                                   save ? "_Save" : "_Open", "_Cancel");
        gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(job->chooser), TRUE);
        if (save) {
            gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(job->chooser), TRUE);
            gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(job->chooser), file_name.c_str());
        }
        g_signal_connect(job->chooser, "response", G_CALLBACK(on_dialog_response), job);
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(job->chooser));
    });
    return future;
}

std::future<app::DialogAnswer> GtkDialogs::pick_folder(const std::string& title) {
    return show(title, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "");
}

std::future<app::DialogAnswer> GtkDialogs::save_file(const std::string& title, const std::string& file_name) {
    return show(title, GTK_FILE_CHOOSER_ACTION_SAVE, file_name);
}

void GtkMainWindow::attach(GtkWindow* window) {
    auto slot = window_;
    // The slot is written and read only in posted functions, so window actions from other threads
    // never race with this.
    post_to(nullptr, [slot, window] { *slot = window; });
}

// Before a window is attached the action is skipped, and the answer is still success.
Status GtkMainWindow::on_window(void (*act)(GtkWindow*)) {
    auto slot = window_;
    post_to(nullptr, [slot, act] {
        if (*slot) run_on(*slot, act);
    });
    return {};
}

Status GtkMainWindow::unminimize() { return on_window([](GtkWindow* w) { gtk_window_deiconify(w); }); }
Status GtkMainWindow::show() { return on_window([](GtkWindow* w) { gtk_widget_show(GTK_WIDGET(w)); }); }
Status GtkMainWindow::focus() { return on_window([](GtkWindow* w) { gtk_window_present(w); }); }

namespace {

// The state the signal handlers share. `set_up` records that the first activate or open has come.
struct Desktop {
    DesktopOptions options;
    std::shared_ptr<GtkMainWindow> main_window = std::make_shared<GtkMainWindow>();
    app::Application* application = nullptr;  // lives until the process ends
    std::unique_ptr<Webview> webview;
    bool set_up = false;
};

std::vector<std::string> uris_of(GFile** files, gint n) {
    std::vector<std::string> out;
    for (gint i = 0; i < n; ++i) {
        char* uri = g_file_get_uri(files[i]);
        if (uri) out.emplace_back(uri);
        g_free(uri);
    }
    return out;
}

void on_startup(GApplication* gapp, gpointer p) {
    auto* d = static_cast<Desktop*>(p);
    app::Platform platform;
    platform.opener = std::make_shared<GioOpener>();
    platform.notifier = std::make_shared<GioNotifier>(gapp);
    // Looked up on each call, because the web view does not exist yet at this point and is gone
    // after shutdown.
    platform.dialogs = std::make_shared<GtkDialogs>([d]() -> GtkWindow* {
        return d->webview ? d->webview->window() : nullptr;
    });
    platform.window = d->main_window;
    d->application = new app::Application(platform);

    WindowServices services = d->options.services;
    // Taken from the application's own platform, so pages and application use the same opener and
    // notifier.
    services.opener = d->application->app().platform().opener;
    services.notifier = d->application->app().platform().notifier;
    WindowOptions window = d->options.window;
    // A directory given in the options wins; with no data directory either, it stays unset.
    if (!window.storage_dir)
        if (auto dir = d->application->app().platform().data_dir()) window.storage_dir = *dir;
    d->webview = std::make_unique<Webview>(GTK_APPLICATION(gapp), *d->application, window, services);
    d->main_window->attach(d->webview->window());
    d->webview->load();
}

void on_activate(GApplication*, gpointer p) {
    auto* d = static_cast<Desktop*>(p);
    // Set-up waits for this signal because only now is it known that the launch brought no links;
    // on_open does it when there are some.
    if (!d->set_up) {
        d->set_up = true;
        d->application->setup();
        return;
    }
    // Launched again without a link: the running window comes forward.
    if (d->webview) gtk_window_present(d->webview->window());
}

void on_open(GApplication*, GFile** files, gint n, const char*, gpointer p) {
    auto* d = static_cast<Desktop*>(p);
    auto uris = uris_of(files, n);
    if (!d->set_up) {
        d->set_up = true;
        d->application->setup(uris);
        return;
    }
    d->application->open_urls(uris);
}

void on_shutdown(GApplication*, gpointer p) {
    auto* d = static_cast<Desktop*>(p);
    // The application is stopped while the web view, which was built on it, still exists.
    if (d->application) d->application->shutdown();
    d->webview.reset();
}

gboolean on_stop_signal(gpointer gapp) {
    g_application_quit(G_APPLICATION(gapp));
    // Keeps the handler in place, so a second signal during shutdown does not end the process by
    // default.
    return G_SOURCE_CONTINUE;
}

}  // namespace

int run_desktop(DesktopOptions options) {
    static Desktop* desktop = new Desktop();  // signal sources and worker threads may still reach it
    desktop->options = std::move(options);
    // HANDLES_OPEN makes GApplication deliver arguments as files to "open"; a second launch sends
    // its own to the running instance.
    GtkApplication* gtk_app = gtk_application_new(desktop->options.app_id.c_str(), G_APPLICATION_HANDLES_OPEN);
    g_signal_connect(gtk_app, "startup", G_CALLBACK(on_startup), desktop);
    g_signal_connect(gtk_app, "activate", G_CALLBACK(on_activate), desktop);
    g_signal_connect(gtk_app, "open", G_CALLBACK(on_open), desktop);
    g_signal_connect(gtk_app, "shutdown", G_CALLBACK(on_shutdown), desktop);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) g_unix_signal_add(sig, on_stop_signal, gtk_app);

    // The first entry stands for the program name. One link gives a count of 2 and the array id,
    // link, null; the null is not counted.
    std::vector<std::string> args{desktop->options.app_id};
    for (const auto& u : desktop->options.urls) args.push_back(u);
    std::vector<char*> argv;
    // These point into `args`, which must not change until the run ends.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int status = g_application_run(G_APPLICATION(gtk_app), static_cast<int>(args.size()), argv.data());
    g_object_unref(gtk_app);
    return status;
}

}  // namespace tovrin::platform
