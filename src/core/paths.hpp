// The rules every project folder, node id, branch name and relative path passes through.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace tovrin {

namespace fs = std::filesystem;

// 1 to 80 ASCII letters, digits, "-" and "_".
Status validate_id(std::string_view id);

// An absolute path of an existing folder, returned exactly as received.
Result<fs::path> project_root(std::string_view path);

Status validate_branch(std::string_view name);

// The home folder (HOME, else USERPROFILE) when it is an absolute path: "could not find the
// home folder" when neither is set, and a refusal for an empty or relative value.
Result<fs::path> absolute_home();

// base joined with rel, refusing a NUL byte, "..", absolute paths and anything that resolves outside base
// (through symbolic links, by whole path components), also when the target does not exist yet.
Result<fs::path> safe_join(const fs::path& base, std::string_view rel);

// True when `inner`, resolved, is `outer` resolved or lies inside it by whole components.
bool lies_within(const fs::path& outer, const fs::path& inner);

// The canonical form of p, or of its nearest existing ancestor followed by the rest of p;
// none when a symbolic link on the way cannot be followed.
std::optional<fs::path> resolve_existing(const fs::path& p);

// True when `inner` is `outer` or lies inside it, compared by whole components as written.
bool path_within(const fs::path& outer, const fs::path& inner);

// The running executable's own path, or none when the system does not tell.
std::optional<fs::path> executable_path();

}  // namespace tovrin
