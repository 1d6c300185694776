// The modules the executable loads at run time: the window (GTK, WebKitGTK) and the speech
// recogniser (GStreamer) are built as shared objects beside the executable so that the modes
// which never show a window or listen never map those libraries.
//
// A module is looked for beside the executable (the build tree), then in ../lib/tovrin-studio
// from it (an installed tree), the executable's own path read from /proc/self/exe. Modules are
// loaded with RTLD_NOW | RTLD_LOCAL and never unloaded; their undefined symbols (the
// application's own code) resolve against the executable, which exports its symbols, so a module
// carries only its own code and shares every global with the executable.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace tovrin::platform {

// The places `file` is looked for, in order.
std::vector<std::string> module_candidates(std::string_view file);

// The handle of the module `file`, loaded on first use; later calls answer the same handle (or
// the same failure). The message names every place tried and why it failed.
Result<void*> load_module(std::string_view file);

// The address of `symbol` in a loaded module, or a message naming it.
Result<void*> module_symbol(void* handle, std::string_view file, const char* symbol);

}  // namespace tovrin::platform
