/*
 * Checks the status and diff queries against real repositories, each test building its own in a
 * Sandbox. The status tests cover ahead and behind counts, the default branch, dirty counts per
 * worktree and the error texts. The diff tests cover untracked files, the .tovrin folder, merge
 * bases and name checks. Expected numbers follow from the commits and files a test creates, so
 * changing its setup changes them too.
 */
#include "vcs/status.hpp"

#include <gtest/gtest.h>

#include "repos.hpp"

namespace tovrin::vcs {
namespace {

using tovrin::test::write_file;

constexpr const char* kDetached = "No branch is checked out here (HEAD is detached), so name the branch.";

// Folds result and error into one string, so a single comparison covers either outcome.
std::string status_json(const fs::path& root, const std::optional<std::string>& branch = {}) {
    auto s = status_of(root, branch);
    if (!s) return "error: " + s.error();
    return dump_compact(to_json(*s));
}

// The search resumes one character after each match, so overlapping matches count: "aa" is found
// twice in "aaa".
std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

TEST(GitStatus, AheadAndBehindItsUpstreamWithTheDefaultBranch) {
    test::Sandbox box;
    auto repo = box.repo("r");
    auto origin = box.origin_for(repo);
    // Three commits reach origin from another clone; two stay local.
    test::run_git(box.path(), {"clone", "-q", origin.string(), "other"});
    auto other = box / "other";
    // A clone does not copy the identity from the source repository's configuration, and the
    // global configuration is empty, so commits here need their own.
    test::run_git(other, {"config", "user.email", "o@example.test"});
    test::run_git(other, {"config", "user.name", "Other"});
    for (int i = 0; i < 3; ++i) box.commit_file(other, "o" + std::to_string(i), "x");
    test::run_git(other, {"push", "-q", "origin", "main"});
    // Fetching moves origin/main but leaves main where it was. That makes the three commits count
    // as behind, and the two made next as ahead.
    test::run_git(repo, {"fetch", "-q", "origin"});
    for (int i = 0; i < 2; ++i) box.commit_file(repo, "l" + std::to_string(i), "x");

    std::string sha = test::trimmed(test::run_git(repo, {"rev-parse", "main"}));
    // The whole text is compared, so the order of the fields matters as well as their values.
    EXPECT_EQ(status_json(repo), R"({"branch":"main","checkedOut":true,"ahead":2,"behind":3,"dirty":0,)"
                                 R"("upstream":"origin/main","sha":")" + sha + R"(","defaultBranch":"main"})");
}

TEST(GitStatus, WithoutAnUpstreamAheadCountsCommitsNoRemoteHas) {
    test::Sandbox box;
    auto repo = box.repo("r");
    box.origin_for(repo);
    test::run_git(repo, {"switch", "-q", "-c", "topic"});
    for (int i = 0; i < 4; ++i) box.commit_file(repo, "t" + std::to_string(i), "x");
    auto s = status_of(repo, std::nullopt);
    ASSERT_TRUE(s) << s.error();
    EXPECT_EQ(s->branch, "topic");
    // topic starts at main's first commit, which origin already has, so the count is 4 and not 5.
    EXPECT_EQ(s->ahead, 4u);
    EXPECT_EQ(s->behind, 0u);
    EXPECT_FALSE(s->upstream);
    EXPECT_EQ(dump_compact(to_json(*s)).find("upstream"), std::string::npos);
}

TEST(GitStatus, TheDefaultBranchNeedsOriginHeadWhenMainAndMasterBothExist) {
    test::Sandbox box;
    auto repo = box.repo("r");
    box.origin_for(repo);
    // This push leaves origin/main and origin/master side by side with no origin/HEAD to choose
    // between them, so no default branch is reported until set-head names one.
    test::run_git(repo, {"push", "-q", "origin", "main:master"});
    auto s = status_of(repo, std::nullopt);
    ASSERT_TRUE(s) << s.error();
    EXPECT_FALSE(s->default_branch);
    EXPECT_EQ(dump_compact(to_json(*s)).find("defaultBranch"), std::string::npos);
    test::run_git(repo, {"remote", "set-head", "origin", "master"});
    EXPECT_EQ(default_branch(repo), "master");
}

TEST(GitStatus, DirtyCountsTheBranchWorktreeWithoutTovrin) {
    test::Sandbox box;
    auto repo = box.repo("r");
    box.commit_file(repo, "a.txt", "a\n");
    box.commit_file(repo, "b.txt", "b\n");
    // A staged rename, a changed file and an untracked one with a line break in its name.
    test::run_git(repo, {"mv", "a.txt", "renamed.txt"});
    write_file(repo / "b.txt", "changed\n");
    write_file(repo / "new\nline.txt", "x");
    write_file(repo / ".tovrin" / "canvas.json", "{}");
    test::run_git(repo, {"branch", "elsewhere"});
    test::run_git(repo, {"branch", "nowhere"});
    // The second worktree lies under .tovrin, so its files must stay out of the main worktree's
    // count.
    test::run_git(repo, {"worktree", "add", "-q", (repo / ".tovrin" / "worktrees" / "elsewhere").string(), "elsewhere"});
    write_file(repo / ".tovrin" / "worktrees" / "elsewhere" / "w.txt", "w");

    // An empty branch name selects the current branch here.
    auto main = status_of(repo, std::string());
    ASSERT_TRUE(main) << main.error();
    EXPECT_TRUE(main->checked_out);
    // The rename counts once, and b.txt and the name with the line break once each: 1 + 1 + 1 = 3.
    // Splitting the file list at line breaks would give a different number.
    EXPECT_EQ(main->dirty, 3u);

    auto other = status_of(repo, std::string("elsewhere"));
    ASSERT_TRUE(other) << other.error();
    EXPECT_TRUE(other->checked_out);
    // Only w.txt counts; the three changes in the main worktree belong to another branch.
    EXPECT_EQ(other->dirty, 1u);

    auto none = status_of(repo, std::string("nowhere"));
    ASSERT_TRUE(none) << none.error();
    EXPECT_FALSE(none->checked_out);
    // With no worktree there is nothing to be dirty, whatever the main worktree holds.
    EXPECT_EQ(none->dirty, 0u);
}

TEST(GitStatus, BranchErrors) {
    test::Sandbox box;
    auto repo = box.repo("r");
    EXPECT_EQ(status_json(repo, std::string("ghost")), "error: There is no branch called ghost in this project.");
    EXPECT_EQ(status_json(repo, std::string("-x")), R"(error: not a valid branch name: "-x")");
    // The sandbox folder itself is not a repository, yet it gives the same message as a detached
    // HEAD.
    EXPECT_EQ(status_json(box.path()), std::string("error: ") + kDetached);
    test::run_git(repo, {"switch", "-q", "--detach", "HEAD"});
    EXPECT_EQ(status_json(repo), std::string("error: ") + kDetached);
    EXPECT_EQ(status_json(repo, std::string()), std::string("error: ") + kDetached);
    // A current branch that plumbing named with a leading "-" is never handed to git as an argument.
    test::run_git(repo, {"update-ref", "refs/heads/-f", "HEAD"});
    test::run_git(repo, {"symbolic-ref", "HEAD", "refs/heads/-f"});
    // The name comes from HEAD and not from the caller, and it still goes through the same check.
    EXPECT_EQ(status_json(repo), R"(error: not a valid branch name: "-f")");
}

TEST(GitDiff, WorkingTreeDiffShowsTrackedChangesAndTheFirst60UntrackedFiles) {
    test::Sandbox box;
    auto repo = box.repo("r");
    write_file(repo / "README.md", "changed\n");
    for (int i = 0; i < 75; ++i) {
        char name[16];
        // Two digits make name order equal number order, so the first 60 files are u00.txt to
        // u59.txt.
        std::snprintf(name, sizeof name, "u%02d.txt", i);
        write_file(repo / name, "untracked " + std::to_string(i) + "\n");
    }
    // This path sorts before the u files. If it took one of the 60 places, u59.txt would drop out
    // and the checks below would fail.
    write_file(repo / ".tovrin" / "skip.txt", "skip\n");
    auto d = diff_of(repo, std::nullopt, std::nullopt);
    ASSERT_TRUE(d) << d.error();
    // One entry for README.md plus 60 of the 75 untracked files makes 61.
    EXPECT_EQ(count(*d, "diff --git"), 61u);
    // rfind with position 0 matches only at the start, so the tracked change has to come first.
    EXPECT_EQ(d->rfind("diff --git a/README.md", 0), 0u);
    EXPECT_NE(d->find("+changed"), std::string::npos);
    EXPECT_NE(d->find("b/u59.txt"), std::string::npos);
    EXPECT_EQ(d->find("b/u60.txt"), std::string::npos);
    EXPECT_EQ(d->find("skip"), std::string::npos);
    EXPECT_LT(d->find("b/u00.txt"), d->find("b/u01.txt"));
}

TEST(GitDiff, OneUntrackedFileAloneHasNoLeadingNewline) {
    test::Sandbox box;
    auto repo = box.repo("r");
    write_file(repo / "only file.txt", "x\n");
    auto d = diff_of(repo, std::nullopt, std::nullopt);
    ASSERT_TRUE(d) << d.error();
    // No tracked file changed, so the text must open with the untracked file's header, with no
    // separator before it.
    EXPECT_EQ(d->rfind("diff --git a/only file.txt", 0), 0u) << *d;
    EXPECT_EQ(count(*d, "diff --git"), 1u);
}

TEST(GitDiff, NothingOutsideTovrinOrNoRepositoryGivesAnEmptyText) {
    test::Sandbox box;
    auto repo = box.repo("r");
    write_file(repo / ".tovrin" / "canvas.json", "{}");
    EXPECT_EQ(diff_of(repo, std::nullopt, std::nullopt).value(), "");
    // Outside a repository the diff is an empty text, whereas status_of answers with an error
    // there.
    EXPECT_EQ(diff_of(box.path(), std::nullopt, std::nullopt).value(), "");
}

TEST(GitDiff, ABranchFromItsMergeBase) {
    test::Sandbox box;
    auto repo = box.repo("r");
    // The branch is made before main's next commit, so the merge base is the first commit.
    // Comparing the two tips directly would show main-only.txt as deleted.
    test::run_git(repo, {"branch", "feature"});
    box.commit_file(repo, "main-only.txt", "main\n");
    test::run_git(repo, {"switch", "-q", "feature"});
    box.commit_file(repo, "feature.txt", "feature\n");
    test::run_git(repo, {"switch", "-q", "main"});

    // Checked out nowhere: the committed changes since the merge base, nothing of main's.
    auto d = diff_of(repo, std::string("feature"), std::string("main"));
    ASSERT_TRUE(d) << d.error();
    EXPECT_NE(d->find("b/feature.txt"), std::string::npos);
    EXPECT_EQ(d->find("main-only"), std::string::npos);

    // Checked out in a worktree: its uncommitted and untracked files join in.
    auto wt = repo / ".tovrin" / "worktrees" / "feature";
    test::run_git(repo, {"worktree", "add", "-q", wt.string(), "feature"});
    write_file(wt / "feature.txt", "feature changed\n");
    write_file(wt / "fresh.txt", "fresh\n");
    // No base is named this time, and main's own commit must still stay out.
    auto w = diff_of(repo, std::string("feature"), std::nullopt);
    ASSERT_TRUE(w) << w.error();
    // feature.txt was committed as "feature", so this line can only come from the worktree's
    // uncommitted edit.
    EXPECT_NE(w->find("+feature changed"), std::string::npos);
    EXPECT_NE(w->find("b/fresh.txt"), std::string::npos);
    EXPECT_EQ(w->find("main-only"), std::string::npos);
}

TEST(GitDiff, NamesAreCheckedBeforeGitRuns) {
    test::Sandbox box;
    auto repo = box.repo("r");
    // Unlike status_of, diff_of refuses an empty name instead of taking the current branch.
    EXPECT_EQ(diff_of(repo, std::string(""), std::nullopt).error(), R"(not a valid branch name: "")");
    // main~1 is a revision git understands, but the base has to be a plain branch name.
    EXPECT_EQ(diff_of(repo, std::string("main"), std::string("main~1")).error(),
              R"(not a valid branch name: "main~1")");
    // git diff would read this as an option that sends its output to a file.
    EXPECT_EQ(diff_of(repo, std::string("main"), std::string("--output=x")).error(),
              R"(not a valid branch name: "--output=x")");
    // ghost is a well-formed name, so it passes the name check and fails because no such branch
    // exists.
    EXPECT_FALSE(diff_of(repo, std::string("ghost"), std::nullopt));
}

}  // namespace
}  // namespace tovrin::vcs
