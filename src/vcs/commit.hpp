// The operations that change the repository: commit a branch in the worktree where it is
// checked out, push a branch to origin with its upstream set, give a new branch a worktree
// under .tovrin/worktrees, and switch the project folder to another branch.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/result.hpp"
#include "model/run.hpp"

namespace tovrin::vcs {

namespace fs = std::filesystem;

struct Sha {
    std::string sha;
};

struct Pushed {
    std::string remote;
    std::string branch;
};

using model::Worktree;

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

namespace tovrin::model {
template <>
struct Fields<vcs::Sha> {
    static constexpr std::string_view name = "Sha";
    static constexpr auto list = std::tuple{required("sha", &vcs::Sha::sha)};
};
template <>
struct Fields<vcs::Pushed> {
    static constexpr std::string_view name = "Pushed";
    static constexpr auto list =
        std::tuple{required("remote", &vcs::Pushed::remote), required("branch", &vcs::Pushed::branch)};
};
}  // namespace tovrin::model
