/*
 * Loads the window module and resolves its two entry points, stopping at the first failure, so the
 * caller gets both functions or an error.
 */
#include "platform/module_loader.hpp"
#include "platform/window.hpp"

namespace tovrin::platform {

Result<WindowModule> load_window_module() {
    TRY(void* handle, load_module(kWindowModule));
    TRY(void* display, module_symbol(handle, kWindowModule, kWindowDisplaySymbol));
    TRY(void* run, module_symbol(handle, kWindowModule, kWindowRunSymbol));
    return WindowModule{reinterpret_cast<WindowDisplayFn>(display), reinterpret_cast<WindowRunFn>(run)};
}

}  // namespace tovrin::platform
