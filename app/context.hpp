// The application context: the fixed description the shell builds the running application
// from. Identity, the one window, the deep-link schemes, the permission table that every
// bridge call is checked against, the default icon and the embedded interface files. Nothing
// here is read at run time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/files.hpp"
#include "core/result.hpp"

namespace tovrin::context {

struct Identity {
    std::string product_name;  // "Tovrin"
    std::string executable;    // "tovrin-studio"
    std::string version;       // "0.1.1"
    std::string identifier;    // the bundle identifier, also the data folder's and secret store's name
    std::string description;
};

struct Rgba {
    std::uint8_t r, g, b, a;
};

struct WindowDef {
    std::string label;  // "main"
    std::string page;   // "index.html" of the interface files
    std::string title;
    int width, height;          // inner size, logical pixels
    int min_width, min_height;  // no maximum
    Rgba background;            // shown before the page paints
};

struct Icon {
    int width, height;
    std::string rgba;  // width * height * 4 bytes, rows top to bottom
};

// Which operations a window may invoke, and from where. Operations are the command names of
// the command surface and the shell's own operations ("notification|notify", ...).
class Permissions {
public:
    Permissions(std::string window, std::vector<std::string> ops);

    // True when `window` is the granted window, the call comes from one of the application's
    // own pages (never a remote or node page), and `op` is in the table.
    bool allows(std::string_view window, bool own_page, std::string_view op) const;

    const std::vector<std::string>& ops() const { return ops_; }  // sorted
    const std::string& window() const { return window_; }

private:
    std::string window_;
    std::vector<std::string> ops_;
};

// The shell's own operations the interface's window may use besides the commands.
inline constexpr std::string_view kNotificationGranted = "notification|is_permission_granted";
inline constexpr std::string_view kNotificationRequest = "notification|request_permission";
inline constexpr std::string_view kNotificationNotify = "notification|notify";
inline constexpr std::string_view kWindowIsFullscreen = "window|is_fullscreen";

struct Context {
    Identity identity;
    WindowDef window;
    std::vector<std::string> deep_link_schemes;  // {"tovrin"}
    Permissions permissions;
    Icon icon;
    const FileTable* files;
};

// Assembles the context. Needs more stack than a default thread may have: see
// `build_on_own_thread`.
Context application_context();

// Builds the context on a thread of its own with an 8 MiB stack and waits for it. Fails with
// "unable to create thread with 8MiB stack" when that thread cannot start, or with a line
// saying the generated context failed when building it threw.
Result<Context> build_on_own_thread();

}  // namespace tovrin::context
