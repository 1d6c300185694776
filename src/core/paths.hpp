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

// base joined with rel, refusing "..", absolute paths and anything that resolves outside base
// (through symbolic links, by whole path components), also when the target does not exist yet.
Result<fs::path> safe_join(const fs::path& base, std::string_view rel);

// True when `inner`, resolved, is `outer` resolved or lies inside it by whole components.
bool lies_within(const fs::path& outer, const fs::path& inner);

// The running executable's own path, or none when the system does not tell.
std::optional<fs::path> executable_path();

}  // namespace tovrin
