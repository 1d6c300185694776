/*
 * Finds shared objects relative to the running executable, opens them once and looks up their
 * symbols. load_module keeps the outcome of the first attempt per file name, good or bad, and
 * open_module walks the candidate paths to produce it. Failures travel as messages in the Result,
 * not as exceptions.
 */
#include "platform/module_loader.hpp"

#include <dlfcn.h>

#include <filesystem>
#include <map>
#include <mutex>

#include "core/text.hpp"

namespace tovrin::platform {

namespace fs = std::filesystem;

namespace {

std::string executable_dir() {
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    // An empty string means the path is unknown; callers test for it before building paths.
    if (ec || self.empty()) return std::string();
    return self.parent_path().string();
}

Result<void*> open_module(std::string_view file) {
    std::string dir = executable_dir();
    if (dir.empty()) return fail("cannot load " + std::string(file) + ": the executable's own path is unknown");
    std::vector<std::string> missing;
    for (const auto& path : module_candidates(file)) {
        std::error_code ec;
        // Only an absent file moves the search on; the first one that exists decides the result.
        if (!fs::exists(path, ec)) {
            missing.push_back(path);
            continue;
        }
        if (void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) return handle;
        const char* err = ::dlerror();
        // A module that is there but does not load is the answer: a second copy elsewhere would
        // hide a broken install.
        return fail("cannot load " + path + ": " + (err ? err : "unknown error"));
    }
    std::string places;
    for (std::size_t i = 0; i < missing.size(); ++i) places += (i ? " or " : "") + missing[i];
    return fail("cannot load " + std::string(file) + ": not found at " + places);
}

}  // namespace

std::vector<std::string> module_candidates(std::string_view file) {
    std::string dir = executable_dir();
    if (dir.empty()) return {};
    fs::path base(dir);
    return {(base / file).string(), (base / ".." / "lib" / "tovrin-studio" / file).lexically_normal().string()};
}

Result<void*> load_module(std::string_view file) {
    static std::mutex mu;
    static std::map<std::string, Result<void*>, std::less<>>* loaded = new std::map<std::string, Result<void*>, std::less<>>();
    // Held through the load as well, so a second thread asking for the same file waits and then
    // gets the stored result.
    std::lock_guard lk(mu);
    auto it = loaded->find(file);
    if (it == loaded->end()) it = loaded->emplace(std::string(file), open_module(file)).first;
    return it->second;
}

Result<void*> module_symbol(void* handle, std::string_view file, const char* symbol) {
    ::dlerror();
    // The error state was cleared just before, so a message read below belongs to this lookup. A
    // symbol whose address is null counts as missing.
    void* address = ::dlsym(handle, symbol);
    if (!address) {
        const char* err = ::dlerror();
        return fail(std::string(file) + " has no " + symbol + (err ? std::string(": ") + err : std::string()));
    }
    return address;
}

}  // namespace tovrin::platform
