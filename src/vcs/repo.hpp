// Read-only facts about a project folder: whether it is a git work tree, a short name for the
// repository, its branches, last commit and changed-path count; and every folder that holds
// files with the number of files below it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "model/run.hpp"

namespace tovrin::vcs {

namespace fs = std::filesystem;

using model::FolderEntry;
using model::Head;
using model::RepoInfo;

// Never fails: a git call that fails gives that field's fallback.
RepoInfo info_of(const fs::path& folder);
// "owner/repo" from a remote address (scheme form or user@host:path form), or none.
std::optional<std::string> repo_name(std::string_view address);

// The files come from `git ls-files` inside a work tree, else from a bounded walk of the folder.
Result<std::vector<FolderEntry>> folders_of(const fs::path& folder);
// Every ancestor folder of the paths with its file count (at most 999), in byte order of path.
std::vector<FolderEntry> count_folders(const std::vector<std::string>& paths);

}  // namespace tovrin::vcs
