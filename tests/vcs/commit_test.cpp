/*
 * Runs the worktree, commit, push and checkout functions on real git repositories and compares
 * their results and error texts word for word. Each test builds its own Sandbox, so no repository
 * is shared between tests. After a successful call the tests mostly ask git itself, through
 * test::run_git, what the repository now holds, so a right answer with a wrong effect still fails.
 * The refusals are checked the same way where they could leave something behind.
 */
#include "vcs/commit.hpp"

#include <gtest/gtest.h>

#include "repos.hpp"

namespace tovrin::vcs {
namespace {

using tovrin::test::write_file;

TEST(Worktree, ANewBranchGetsAWorktreeUnderTovrinAndACommitLandsThere) {
    test::Sandbox box;
    auto repo = box.repo("r");
    // Read before the worktree exists, so the closing checks can show that the commit moved the
    // worktree's branch and not main.
    std::string root_head = test::trimmed(test::run_git(repo, {"rev-parse", "HEAD"}));

    auto wt = new_worktree(repo, "feature/x");
    ASSERT_TRUE(wt) << wt.error();
    // The slash in the branch name becomes a folder level: feature/x lands in worktrees/feature/x.
    EXPECT_EQ(dump_compact(to_json(*wt)),
              R"({"path":")" + (repo / ".tovrin" / "worktrees" / "feature" / "x").string() + R"(","branch":"feature/x"})");
    EXPECT_EQ(new_worktree(repo, "feature/x").error(), "a worktree already exists for feature/x");

    fs::path w = wt->path;
    write_file(w / "page.html", "<p>hi</p>\n");
    write_file(w / ".tovrin" / "note.json", "{}");
    // The call names the project folder, where main is checked out; the branch argument is what
    // leads the commit to the worktree. The message loses its outer blanks, and the second newline
    // in the log output below comes from git log.
    auto sha = commit_in(repo, "  Add the page \n", true, std::string("feature/x"));
    ASSERT_TRUE(sha) << sha.error();
    EXPECT_EQ(*sha, test::trimmed(test::run_git(w, {"rev-parse", "HEAD"})));
    EXPECT_EQ(test::run_git(w, {"log", "-1", "--format=%B"}), "Add the page\n\n");
    // With everything committed, .tovrin/note.json was there to be picked up too, yet the commit
    // holds page.html alone.
    EXPECT_EQ(test::run_git(w, {"show", "--name-only", "--format=", "HEAD"}), "page.html\n");
    // The project folder's own checkout did not move.
    EXPECT_EQ(test::trimmed(test::run_git(repo, {"rev-parse", "HEAD"})), root_head);
    EXPECT_EQ(test::trimmed(test::run_git(repo, {"branch", "--show-current"})), "main");
}

TEST(Worktree, RefusesABadNameAndReportsGitsRefusal) {
    test::Sandbox box;
    auto repo = box.repo("r");
    EXPECT_EQ(new_worktree(repo, "").error(), R"(not a valid branch name: "")");
    // A name with a leading dash has to be refused, because git would read it as an option.
    EXPECT_EQ(new_worktree(repo, "-b").error(), R"(not a valid branch name: "-b")");
    // An existing branch name makes git fail; the parent folders made first stay.
    auto r = new_worktree(repo, "main");
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("already exists"), std::string::npos) << r.error();
    EXPECT_TRUE(fs::is_directory(repo / ".tovrin" / "worktrees"));
}

TEST(Commit, MessagesAndNothingToCommit) {
    test::Sandbox box;
    auto repo = box.repo("r");
    // Nothing has changed at this point either, so this also fixes the order: the message is
    // checked before the changes.
    EXPECT_EQ(commit_in(repo, " \n\t ", true, std::nullopt).error(), "A commit needs a message.");

    write_file(repo / ".tovrin" / "canvas.json", "{}");
    EXPECT_EQ(commit_in(repo, "m", true, std::nullopt).error(), "Nothing has changed, so there is nothing to commit.");
    // A refused commit must not leave files staged behind it.
    EXPECT_EQ(test::run_git(repo, {"diff", "--cached", "--name-only"}), "");

    // Staged by hand, a .tovrin file still does not count: the next commit answers that nothing is
    // staged.
    test::run_git(repo, {"add", "-f", ".tovrin/canvas.json"});
    EXPECT_EQ(commit_in(repo, "m", false, std::nullopt).error(),
              "Nothing is staged. Commit all changes, or stage some first.");

    // The branch exists, but no folder has it checked out, so there is no index or working tree to
    // commit from.
    test::run_git(repo, {"branch", "parked"});
    EXPECT_EQ(commit_in(repo, "m", true, std::string("parked")).error(),
              "parked is not checked out anywhere, so there is nothing to commit to. Check it out first.");
}

TEST(Commit, OnlyWhatIsStagedWithoutAll) {
    test::Sandbox box;
    auto repo = box.repo("r");
    write_file(repo / "staged.txt", "s");
    write_file(repo / "loose.txt", "l");
    test::run_git(repo, {"add", "staged.txt"});
    // An empty branch name is taken like a missing one: the commit goes to the branch checked out
    // here.
    auto sha = commit_in(repo, "Stage one", false, std::string());
    ASSERT_TRUE(sha) << sha.error();
    EXPECT_EQ(test::run_git(repo, {"show", "--name-only", "--format=", *sha}), "staged.txt\n");
    EXPECT_EQ(test::run_git(repo, {"status", "--porcelain"}), "?? loose.txt\n");
}

TEST(Commit, DetachedHeadNeedsABranchName) {
    test::Sandbox box;
    auto repo = box.repo("r");
    test::run_git(repo, {"switch", "-q", "--detach", "HEAD"});
    EXPECT_EQ(commit_in(repo, "m", true, std::nullopt).error(),
              "No branch is checked out here (HEAD is detached), so name the branch.");
    // An empty name means the current branch, so pushing meets the same refusal as committing.
    EXPECT_EQ(push_branch(repo, "").error(), "No branch is checked out here (HEAD is detached), so name the branch.");
}

TEST(Push, PushesTheCurrentBranchAndSetsItsUpstream) {
    test::Sandbox box;
    auto repo = box.repo("r");
    auto origin = box / "origin.git";
    // A bare repository inside the sandbox plays the remote, so the push needs no network.
    test::run_git(box.path(), {"init", "-q", "--bare", "-b", "main", origin.string()});
    test::run_git(repo, {"remote", "add", "origin", origin.string()});
    test::run_git(repo, {"switch", "-q", "-c", "topic"});
    box.commit_file(repo, "t.txt", "t");
    // Shows that topic has no upstream yet; otherwise the check after the push would prove
    // nothing.
    EXPECT_FALSE(test::git_succeeds(repo, {"rev-parse", "--abbrev-ref", "topic@{upstream}"}));

    auto pushed = push_branch(repo, "");
    ASSERT_TRUE(pushed) << pushed.error();
    EXPECT_EQ(dump_compact(to_json(*pushed)), R"({"remote":"origin","branch":"topic"})");
    EXPECT_EQ(test::run_git(repo, {"rev-parse", "--abbrev-ref", "topic@{upstream}"}), "origin/topic\n");
    EXPECT_EQ(test::run_git(origin, {"rev-parse", "topic"}), test::run_git(repo, {"rev-parse", "topic"}));
}

TEST(Push, WithoutOriginNothingIsPushed) {
    test::Sandbox box;
    auto repo = box.repo("r");
    // The repository does have a remote, but under another name: it must not stand in for origin.
    test::run_git(repo, {"config", "remote.elsewhere.url", (box / "none.git").string()});
    EXPECT_EQ(push_branch(repo, "main").error(), "This project has no remote called origin, so there is nowhere to push.");
    // Origin is missing here as well, so the unknown branch is reported first.
    EXPECT_EQ(push_branch(repo, "ghost").error(), "There is no branch called ghost in this project.");
}

TEST(Checkout, SwitchesRefusesBadNamesAndReportsLocalChanges) {
    test::Sandbox box;
    auto repo = box.repo("r");
    test::run_git(repo, {"switch", "-q", "-c", "other"});
    // README.md now differs between the two branches, so switching has to rewrite it and collides
    // with the local edit made below.
    box.commit_file(repo, "README.md", "other\n");
    test::run_git(repo, {"switch", "-q", "main"});

    EXPECT_EQ(checkout_branch(repo, "").error(), R"(not a valid branch name: "")");
    write_file(repo / "README.md", "local edit\n");
    auto blocked = checkout_branch(repo, "other");
    ASSERT_FALSE(blocked);
    EXPECT_NE(blocked.error().find("would be overwritten by checkout"), std::string::npos) << blocked.error();
    EXPECT_EQ(test::trimmed(test::run_git(repo, {"branch", "--show-current"})), "main");

    // Drops the local edit, which was the only thing blocking the switch.
    test::run_git(repo, {"checkout", "--", "README.md"});
    EXPECT_TRUE(checkout_branch(repo, "other"));
    EXPECT_EQ(test::trimmed(test::run_git(repo, {"branch", "--show-current"})), "other");
}

}  // namespace
}  // namespace tovrin::vcs
