// The application's own environment variables.
#pragma once

#include <optional>
#include <string>

namespace tovrin {

// The value of a variable; `env_nonempty` counts it only when set and not empty.
std::optional<std::string> env_get(const char* name);
std::optional<std::string> env_nonempty(const char* name);
// The person's home folder: HOME, or USERPROFILE when HOME is not set.
std::optional<std::string> home_dir();

}  // namespace tovrin
