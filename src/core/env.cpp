/*
 * Copies values out of the process environment, keeping unset (none) apart from set but empty; an
 * empty HOME therefore still wins over USERPROFILE.
 */
#include "core/env.hpp"

#include <cstdlib>

namespace tovrin {

std::optional<std::string> env_get(const char* name) {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    return std::string(v);
}

std::optional<std::string> env_nonempty(const char* name) {
    auto v = env_get(name);
    if (!v || v->empty()) return std::nullopt;
    return v;
}

std::optional<std::string> home_dir() {
    if (auto h = env_get("HOME")) return h;
    return env_get("USERPROFILE");
}

}  // namespace tovrin
