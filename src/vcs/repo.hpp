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

#include "core/json.hpp"
#include "core/result.hpp"

namespace tovrin::vcs {

namespace fs = std::filesystem;

struct Head {
    std::string sha;
    std::string subject;
};

struct RepoInfo {
    bool is_repo = false;
    std::string name;
    std::string branch;
    std::vector<std::string> branches;
    std::optional<Head> head;
    std::uint64_t dirty = 0;
};

struct FolderEntry {
    std::string path;
    std::uint64_t files = 0;
};

// Never fails: a git call that fails gives that field's fallback.
RepoInfo info_of(const fs::path& folder);
// "owner/repo" from a remote address (scheme form or user@host:path form), or none.
std::optional<std::string> repo_name(std::string_view address);

// The files come from `git ls-files` inside a work tree, else from a bounded walk of the folder.
Result<std::vector<FolderEntry>> folders_of(const fs::path& folder);
// Every ancestor folder of the paths with its file count (at most 999), in byte order of path.
std::vector<FolderEntry> count_folders(const std::vector<std::string>& paths);

}  // namespace tovrin::vcs

namespace tovrin {
template <>
struct JsonCodec<vcs::Head> {
    static OJson write(const vcs::Head& h);
};
template <>
struct JsonCodec<vcs::RepoInfo> {
    static OJson write(const vcs::RepoInfo& r);
};
template <>
struct JsonCodec<vcs::FolderEntry> {
    static OJson write(const vcs::FolderEntry& f);
};
}  // namespace tovrin
