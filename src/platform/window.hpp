// The window, as the process entry sees it: what the window is given, and the window module
// (tovrin-window.so: GTK and WebKitGTK) that shows it. The module is loaded only when a window is
// actually opened, so the server modes never map the desktop stack. This header pulls in no
// GTK: the module's own side is platform/window/.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/platform.hpp"
#include "core/result.hpp"
#include "platform/served.hpp"

namespace tovrin::platform {

struct WindowOptions {
    std::string label = "main";
    std::string title = "Tovrin";
    std::string page = "index.html";
    int width = 1440, height = 900;
    int min_width = 1000, min_height = 680;
    std::uint8_t background[4] = {37, 37, 37, 255};
    int icon_width = 0, icon_height = 0;
    std::string icon_rgba;  // icon_width * icon_height * 4 bytes
    // Where the web view keeps the interface's local storage; none keeps nothing.
    std::optional<std::filesystem::path> storage_dir;
    // Writes the pages' console messages to standard output (test builds).
    bool console_to_stdout = false;
    // Scripts the test builds add to the interface's top frame, in the page's world, at document
    // start after the bridge.
    std::vector<std::string> extra_scripts;
};

struct WindowServices {
    FileLookup interface_file;
    // Whether `window` may invoke `op` from a page of the application (own_page) or not.
    std::function<bool(std::string_view window, bool own_page, std::string_view op)> allows;
    std::shared_ptr<app::Notifier> notifier;
    std::shared_ptr<app::Opener> opener;
};

struct DesktopOptions {
    std::string app_id;  // the bundle identifier
    WindowOptions window;
    // interface_file and allows; opener and notifier are the desktop's own.
    WindowServices services;
    // The tovrin:// links this launch was given.
    std::vector<std::string> urls;
};

// The window module's entry points, found in the module under these names.
using WindowDisplayFn = bool (*)();
using WindowRunFn = int (*)(DesktopOptions* options);
inline constexpr const char* kWindowModule = "tovrin-window.so";
inline constexpr const char* kWindowDisplaySymbol = "tovrin_window_display_present";
inline constexpr const char* kWindowRunSymbol = "tovrin_window_run";

// The loaded window module.
struct WindowModule {
    // Whether a display can be opened (GTK initialises on it).
    WindowDisplayFn display_present;
    // Runs the desktop application until it quits and answers the exit status.
    WindowRunFn run;
};

// Loads the window module (once per process); the message names the files tried and why each
// failed.
Result<WindowModule> load_window_module();

}  // namespace tovrin::platform
