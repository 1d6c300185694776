/*
 * Turns requests to commit, push, add a worktree or switch branch into git commands run through
 * git(), stopping at the first one that fails and handing its text back. Branch names go through
 * local_branch or validate_branch before any command that changes the repository. commit_in runs
 * in the worktree that has the branch checked out, while the others run from the project root.
 * Nothing is remembered between calls, so each one asks git afresh.
 */
#include "vcs/commit.hpp"

#include "core/canvas_paths.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "vcs/git.hpp"
#include "vcs/status.hpp"

namespace tovrin::vcs {

Result<std::string> commit_in(const fs::path& root, const std::string& message, bool all,
                              const std::optional<std::string>& branch) {
    std::string msg(trim(message));
    if (msg.empty()) return fail("A commit needs a message.");
    TRY(std::string b, local_branch(root, branch));
    auto where = worktree_of(root, b);
    if (!where)
        return fail(b + " is not checked out anywhere, so there is nothing to commit to. Check it out first.");
    const fs::path w = *where;
    if (all) TRY_VOID(git(w, scoped({"add", "-A"})));
    // Read after the optional add, so with `all` it also sees what was just staged. Changes staged
    // only under .tovrin do not count as something to commit.
    TRY(std::string staged, git(w, scoped({"diff", "--cached", "--name-only", "-z"})));
    if (trim(staged).empty())
        return fail(all ? "Nothing has changed, so there is nothing to commit."
                        : "Nothing is staged. Commit all changes, or stage some first.");
    TRY_VOID(git(w, {"commit", "-m", msg}));
    TRY(std::string head, git(w, {"rev-parse", "HEAD"}));
    return std::string(trim(head));
}

Result<Pushed> push_branch(const fs::path& root, const std::string& branch) {
    TRY(std::string b, local_branch(root, branch));
    auto url = git(root, {"remote", "get-url", "origin"});
    if (!url || trim(*url).empty())
        return fail("This project has no remote called origin, so there is nowhere to push.");
    TRY_VOID(git(root, {"push", "--set-upstream", "origin", b}));
    return Pushed{"origin", b};
}

Result<Worktree> new_worktree(const fs::path& root, const std::string& branch) {
    TRY_VOID(validate_branch(branch));
    // The worktree goes inside the project: never through a `.tovrin` that is a link.
    TRY(const fs::path p, canvas_subfolder(root, "worktrees/" + branch));
    std::error_code ec;
    if (fs::exists(p, ec)) return fail("a worktree already exists for " + branch);
    // A slash in the branch name adds a folder level: feature/x goes to worktrees/feature/x, so
    // the parent made here is worktrees/feature.
    const fs::path parent = p.parent_path();
    fs::create_directories(parent, ec);
    if (ec) return fail("could not create " + parent.string() + ": " + errno_text(ec.value()));
    std::string where = utf8_lossy(p.native());
    // `-b` makes git refuse a branch name that already exists, so no existing branch is moved or
    // reused.
    TRY_VOID(git(root, {"worktree", "add", "-b", branch, where, "HEAD"}));
    return Worktree{where, branch};
}

Status checkout_branch(const fs::path& root, const std::string& branch) {
    TRY_VOID(validate_branch(branch));
    TRY_VOID(git(root, {"switch", branch}));
    return {};
}

}  // namespace tovrin::vcs
