// The window module's entry points (see platform/window.hpp): what the executable looks up in
// tovrin-window.so once it has loaded it.
#include <gtk/gtk.h>

#include <utility>

#include "platform/window.hpp"
#include "platform/window/desktop_gtk.hpp"

extern "C" {

__attribute__((visibility("default"))) bool tovrin_window_display_present() {
    return gtk_init_check(nullptr, nullptr);
}

__attribute__((visibility("default"))) int tovrin_window_run(tovrin::platform::DesktopOptions* options) {
    return tovrin::platform::run_desktop(std::move(*options));
}
}
