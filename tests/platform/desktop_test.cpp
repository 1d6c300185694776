// The desktop services in process: the GTK file choosers, notifications through GIO and
// opening links with the desktop's default handler.
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include "core/env.hpp"
#include "platform/window/desktop_gtk.hpp"
#include "core/text.hpp"
#include "platform/harness.hpp"

namespace tovrin::test {
namespace {

using platform::GtkDialogs;

// Runs the default main context until `done` holds or the timeout passes.
template <class Pred>
bool spin_until(Pred done, std::chrono::milliseconds timeout) {
    // The steady clock is used because a change of the system time must not shorten or stretch the
    // wait.
    auto until = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        // `done` is tested before the deadline, so a condition that already holds succeeds even
        // with no time left.
        if (std::chrono::steady_clock::now() >= until) return false;
        // The non-blocking iteration returns true while it still finds something to dispatch, so
        // this empties the queue before the next test of `done`.
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Hidden windows are skipped, so a chooser that has been closed but not yet destroyed is not taken
// for the one being waited for. Gives null when none is showing, which lets `run` poll it.
GtkWidget* file_chooser_dialog() {
    GtkWidget* found = nullptr;
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l; l = l->next)
        if (GTK_IS_FILE_CHOOSER_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data)))
            found = GTK_WIDGET(l->data);
    // GTK hands over the list but not the windows in it, so the list cells are freed and `found`
    // remains valid.
    g_list_free(all);
    return found;
}

template <class T>
bool ready(std::future<T>& f) {
    // A zero wait only asks for the state. Blocking on the future here would stop the main loop
    // that has to deliver the dialog's response.
    return f.wait_for(0s) == std::future_status::ready;
}

// Tests drive a real chooser from the same thread that shows it: `run` turns the main loop until
// the dialog appears, lets the test's callback act on it, then turns the loop again until the
// future is filled.
class DialogsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping in `SetUp` keeps the test body from running, so no GTK call is made without a
        // display.
        if (auto why = no_display()) GTEST_SKIP() << "no display: " << *why;
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    }
    // Shows the dialog, waits for it, lets `answer` act on it, and gives its answer.
    app::DialogAnswer run(std::future<app::DialogAnswer> answer, const std::function<void(GtkWidget*)>& act,
                          std::string* title = nullptr) {
        GtkWidget* dialog = nullptr;
        // An ASSERT cannot be used here, since it returns nothing and this method must return an
        // answer. The failure is recorded and the next line leaves with an error before the null
        // dialog is touched.
        EXPECT_TRUE(spin_until([&] { return (dialog = file_chooser_dialog()) != nullptr; }, 30s));
        if (!dialog) return fail("no dialog appeared");
        if (title) *title = gtk_window_get_title(GTK_WINDOW(dialog));
        act(dialog);
        EXPECT_TRUE(spin_until([&] { return ready(answer); }, 30s));
        return answer.get();
    }
};

TEST_F(DialogsTest, FolderPickerAnswersTheChosenFolder) {
    TempDir dir;
    fs::create_directories(dir / "chosen");
    GtkDialogs dialogs([] { return nullptr; });
    std::string title;
    auto answer = run(
        dialogs.pick_folder("Open a project folder"),
        [&](GtkWidget* d) {
            gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(d), (dir / "chosen").c_str());
            // A condition that never holds makes this a plain 300 ms wait that keeps the main loop
            // running, which a sleep would not. The chooser takes in the new folder through that
            // loop, and accepting too early could answer with the old one.
            spin_until([] { return false; }, 300ms);  // the chooser settles on the folder
            gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_ACCEPT);
        },
        &title);
    EXPECT_EQ(title, "Open a project folder");
    ASSERT_TRUE(answer) << answer.error();
    ASSERT_TRUE(answer->has_value());
    // There are two layers to open: the outer one holds an error or an answer, the inner one is
    // empty when nothing was chosen.
    EXPECT_EQ(**answer, dir / "chosen");
}

// Cancelling is a successful answer with no path in it, not an error, for both kinds of dialog.
TEST_F(DialogsTest, CancelledDialogsAnswerNothing) {
    GtkDialogs dialogs([] { return nullptr; });
    for (bool save : {false, true}) {
        // The conditional evaluates just one of its two calls, so one dialog is on screen in each
        // round.
        auto answer = run(save ? dialogs.save_file("Save", "design.png") : dialogs.pick_folder("Open a project folder"),
                          [](GtkWidget* d) { gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_CANCEL); });
        ASSERT_TRUE(answer) << answer.error();
        EXPECT_FALSE(answer->has_value()) << (save ? "save" : "pick");
    }
}

TEST_F(DialogsTest, SaveDialogSuggestsTheNameAndAnswersThePlace) {
    TempDir dir;
    GtkDialogs dialogs([] { return nullptr; });
    std::string title;
    auto answer = run(
        dialogs.save_file("Save", "design.png"),
        [&](GtkWidget* d) {
            // The name comes back as a newly allocated string that the caller must release with
            // `g_free`.
            char* suggested = gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(d));
            EXPECT_STREQ(suggested, "design.png");
            g_free(suggested);
            // Just the folder is set; the file name in the final path comes from the suggestion,
            // giving `design.png` inside the temporary folder.
            gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(d), dir.path().c_str());
            spin_until([] { return false; }, 300ms);
            gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_ACCEPT);
        },
        &title);
    EXPECT_EQ(title, "Save");
    ASSERT_TRUE(answer) << answer.error();
    ASSERT_TRUE(answer->has_value());
    EXPECT_EQ(**answer, dir / "design.png");
}

// A stand-in notification server on the session bus that records what it is asked to show.
struct NotificationServer {
    // Filled by the D-Bus callback, which runs from the main context the test itself turns, so
    // both sides share one thread and no lock is needed.
    std::vector<std::pair<std::string, std::string>> shown;
    // GLib's ids for owned names and registered objects are never zero, so zero marks a step that
    // was not reached and the destructor passes over it.
    guint owner = 0, object = 0;
    GDBusConnection* bus = nullptr;

    NotificationServer() {
        bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        // A constructor cannot report failure through an ASSERT, so `bus` stays null and the test
        // checks it.
        if (!bus) return;
        static const char* xml =
            "<node><interface name='org.freedesktop.Notifications'>"
            "<method name='Notify'><arg type='s' direction='in'/><arg type='u' direction='in'/>"
            "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='s' direction='in'/>"
            "<arg type='as' direction='in'/><arg type='a{sv}' direction='in'/><arg type='i' direction='in'/>"
            "<arg type='u' direction='out'/></method>"
            "<method name='GetCapabilities'><arg type='as' direction='out'/></method>"
            "<method name='GetServerInformation'><arg type='s' direction='out'/><arg type='s' direction='out'/>"
            "<arg type='s' direction='out'/><arg type='s' direction='out'/></method>"
            "</interface></node>";
        GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(xml, nullptr);
        // GLib takes plain function pointers, and the unary plus turns a lambda without captures
        // into one. The object therefore travels as the user data given at registration and is
        // cast back inside.
        static const GDBusInterfaceVTable vtable = {
            +[](GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant* params,
                GDBusMethodInvocation* call, gpointer p) {
                auto* self = static_cast<NotificationServer*>(p);
                if (g_strcmp0(method, "Notify") == 0) {
                    const char *app, *icon, *summary, *body;
                    guint32 replaces;
                    // The `&s` parts give pointers into `params` instead of copies, so the strings
                    // must be stored before the call ends; `shown` keeps them as `std::string`.
                    // The three null arguments skip the actions, the hints and the timeout.
                    g_variant_get(params, "(&su&s&s&s@as@a{sv}i)", &app, &replaces, &icon, &summary, &body, nullptr,
                                  nullptr, nullptr);
                    self->shown.emplace_back(summary, body);
                    // The method is declared to return one unsigned number, the notification's id,
                    // so the reply must be a tuple of that type.
                    g_dbus_method_invocation_return_value(call, g_variant_new("(u)", 1u));
                } else if (g_strcmp0(method, "GetCapabilities") == 0) {
                    const char* caps[] = {"body", nullptr};
                    g_dbus_method_invocation_return_value(call, g_variant_new("(^as)", caps));
                } else {
                    g_dbus_method_invocation_return_value(call, g_variant_new("(ssss)", "test", "test", "1", "1.2"));
                }
            },
            nullptr, nullptr, {}};
        // `this` is stored with the registration, so the object must stay at one address until the
        // destructor removes it.
        object = g_dbus_connection_register_object(bus, "/org/freedesktop/Notifications", info->interfaces[0], &vtable,
                                                   this, nullptr, nullptr);
        g_dbus_node_info_unref(info);
        // The name is requested after the object is registered, so a caller that sees the name
        // already finds something to answer it.
        owner = g_bus_own_name_on_connection(bus, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_NONE,
                                             nullptr, nullptr, nullptr, nullptr);
    }
    // Undoes the constructor in reverse: the name goes first so new calls stop arriving, and the
    // connection is released last because the other two steps use it.
    ~NotificationServer() {
        if (owner) g_bus_unown_name(owner);
        if (object) g_dbus_connection_unregister_object(bus, object);
        if (bus) g_object_unref(bus);
    }
};

TEST(Notifier, NotificationReachesTheDesktopsNotificationService) {
    if (!env_nonempty("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "no session bus (run the tests through CTest)";
    NotificationServer server;
    ASSERT_TRUE(server.bus);
    GApplication* gapp = g_application_new("app.tovrin.studio.notifytest", G_APPLICATION_DEFAULT_FLAGS);
    // A `GApplication` must be registered before it can send notifications.
    ASSERT_TRUE(g_application_register(gapp, nullptr, nullptr));
    platform::GioNotifier notifier(gapp);
    ASSERT_TRUE(notifier.notify("3 agents need you", "Open Tovrin to answer them"));
    // The server answers from this thread's main context, so the notification is recorded only
    // while the loop is being turned.
    EXPECT_TRUE(spin_until([&] { return !server.shown.empty(); }, 30s));
    ASSERT_EQ(server.shown.size(), 1u);
    EXPECT_EQ(server.shown[0].first, "3 agents need you");
    EXPECT_EQ(server.shown[0].second, "Open Tovrin to answer them");
    g_object_unref(gapp);
}

TEST(Opener, LinksOpenWithTheDefaultHandlerAndFailuresCarryItsText) {
    Desktop d;
    d.apply();
    platform::GioOpener opener;
    ASSERT_TRUE(opener.open("https://example.invalid/a?b=1"));
    // The handler runs apart from the call that started it, so the list is polled rather than read
    // once.
    EXPECT_TRUE(eventually([&] { return !d.opened_links().empty(); }, 15s));
    EXPECT_EQ(d.opened_links(), std::vector<std::string>{"https://example.invalid/a?b=1"});

    // No handler is expected for this scheme. The text of the error is left open, as it comes from
    // the desktop libraries, but it must not be empty.
    auto refused = opener.open("nosuchscheme-tovrin://x");
    ASSERT_FALSE(refused);
    EXPECT_FALSE(refused.error().empty());
}

}  // namespace
}  // namespace tovrin::test
