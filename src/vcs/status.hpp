// Branch status and diffs: which branch to work on, where it is checked out, how far it is
// from its upstream, how many files its worktree changed, and the diff of the working tree or
// of a branch since it left a base. Every git call goes through `git` (time-limited), except
// the diffs of untracked files, which wait without a limit.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/result.hpp"
#include "model/record.hpp"

namespace tovrin::vcs {

namespace fs = std::filesystem;

// The named branch (checked with validate_branch), or the current one when none or "" is
// named (refused when it begins with "-"); it must exist under refs/heads.
Result<std::string> local_branch(const fs::path& root, const std::optional<std::string>& branch);
// The folder of the worktree that has the branch checked out.
std::optional<std::string> worktree_of(const fs::path& root, const std::string& branch);
// origin's HEAD, else whichever one of origin/main and origin/master exists; "" when unsettled.
std::string default_branch(const fs::path& root);

struct GitStatus {
    std::string branch;
    bool checked_out = false;
    std::uint64_t ahead = 0;
    std::uint64_t behind = 0;
    std::uint64_t dirty = 0;
    std::optional<std::string> upstream;
    std::string sha;
    std::optional<std::string> default_branch;
};

Result<GitStatus> status_of(const fs::path& root, const std::optional<std::string>& branch);

// Without a branch: the working tree against HEAD. With one: the branch since its merge base
// with `base` (HEAD when none), from its worktree when it has one.
Result<std::string> diff_of(const fs::path& root, const std::optional<std::string>& branch,
                            const std::optional<std::string>& base);
// Tracked changes against `base`, then the first 60 untracked files as new-file diffs. Never fails.
std::string working_diff(const fs::path& folder, const std::string& base);

}  // namespace tovrin::vcs

namespace tovrin::model {
template <>
struct Fields<vcs::GitStatus> {
    using S = vcs::GitStatus;
    static constexpr std::string_view name = "GitStatus";
    static constexpr auto list = std::tuple{
        required("branch", &S::branch), required("checkedOut", &S::checked_out), required("ahead", &S::ahead),
        required("behind", &S::behind), required("dirty", &S::dirty),   optional("upstream", &S::upstream),
        required("sha", &S::sha),       optional("defaultBranch", &S::default_branch)};
};
}  // namespace tovrin::model
