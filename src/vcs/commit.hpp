// The operations that change the repository: commit a branch in the worktree where it is
// checked out, push a branch to origin with its upstream set, give a new branch a worktree
// under .tovrin/worktrees, and switch the project folder to another branch.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/json.hpp"
#include "core/result.hpp"

namespace tovrin::vcs {

namespace fs = std::filesystem;

struct Sha {
    std::string sha;
};

struct Pushed {
    std::string remote;
    std::string branch;
};

struct Worktree {
    std::string path;
    std::string branch;
};

// Commits in the branch's worktree (all: stages every change outside .tovrin first); the new HEAD.
Result<std::string> commit_in(const fs::path& root, const std::string& message, bool all,
                              const std::optional<std::string>& branch);
// Pushes the branch ("" for the current one) to origin and sets it as the upstream.
Result<Pushed> push_branch(const fs::path& root, const std::string& branch);
// A new branch at HEAD, checked out in <root>/.tovrin/worktrees/<branch>.
Result<Worktree> new_worktree(const fs::path& root, const std::string& branch);
// Switches the project folder to the branch.
Status checkout_branch(const fs::path& root, const std::string& branch);

}  // namespace tovrin::vcs

namespace tovrin {
template <>
struct JsonCodec<vcs::Sha> {
    static OJson write(const vcs::Sha& s);
};
template <>
struct JsonCodec<vcs::Pushed> {
    static OJson write(const vcs::Pushed& p);
};
template <>
struct JsonCodec<vcs::Worktree> {
    static OJson write(const vcs::Worktree& w);
};
}  // namespace tovrin
