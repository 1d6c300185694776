/*
 * Checks what callers of git() may rely on: output returned whole, trimmed error text, a time
 * limit that can be set by a variable, and no program started from a repository's own fsmonitor
 * setting. Most tests run a git program in a sandbox and change its surroundings through PATH and
 * other variables for the length of one test. The last test covers the helpers that split git's
 * output and needs no repository.
 */
#include "vcs/git.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "repos.hpp"
#include "vcs/checkpoints.hpp"

namespace tovrin::vcs {
namespace {

using namespace std::chrono_literals;
using tovrin::test::ScopedEnv;
using tovrin::test::TempDir;

TEST(GitLimit, OnlyAPositiveWholeNumberOfMillisecondsCounts) {
    // Anything but digits with an optional leading plus falls back to the 60s default, and so does
    // zero. 18446744073709551616 is one more than an unsigned 64-bit number can hold, so it falls
    // back too.
    const std::pair<std::optional<std::string>, std::chrono::milliseconds> cases[] = {
        {std::nullopt, 60s},       {"", 60s},        {"0", 60s},      {"abc", 60s},   {"-5", 60s},
        {" 100", 60s},             {"1e3", 60s},     {"+", 60s},      {"100 ", 60s},  {"18446744073709551616", 60s},
        {"+250", 250ms},           {"1500", 1500ms}, {"007", 7ms},
    };
    for (const auto& [value, want] : cases) {
        ScopedEnv env("TOVRIN_GIT_TIMEOUT_MS", value);
        EXPECT_EQ(limit("TOVRIN_GIT_TIMEOUT_MS", 60s), want) << (value ? *value : "(unset)");
    }
}

TEST(Git, SuccessKeepsTheOutputWholeAndFailureTrimsTheErrorText) {
    test::Sandbox box;
    auto repo = box.repo("r");
    auto head = git(repo, {"rev-parse", "HEAD"});
    ASSERT_TRUE(head) << head.error();
    // 40 hex digits of the commit id plus the newline, which is kept.
    EXPECT_EQ(head->size(), 41u);
    EXPECT_EQ(head->back(), '\n');

    auto bad = git(repo, {"rev-parse", "--verify", "no-such-thing"});
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "fatal: Needed a single revision");

    // git says nothing on failure here: the error is empty.
    auto quiet = git(repo, {"rev-parse", "--verify", "--quiet", "no-such-thing"});
    ASSERT_FALSE(quiet);
    EXPECT_EQ(quiet.error(), "");
}

TEST(Git, ReturnsSeveralMegabytesOfOutput) {
    test::Sandbox box;
    auto repo = box.repo("r");
    std::string big;
    // Far more than a pipe holds, so git would block forever if its output were read only after it
    // had exited.
    for (int i = 0; big.size() < 6'000'000; ++i) big += "line " + std::to_string(i) + "\n";
    tovrin::test::write_file(repo / "big.txt", big);
    std::string blob = test::trimmed(test::run_git(repo, {"hash-object", "-w", "big.txt"}));
    auto out = git(repo, {"cat-file", "-p", blob});
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(out->size(), big.size());
    // Compared as a plain truth value so that a failure does not print megabytes; the size check
    // above gives the useful number.
    EXPECT_TRUE(*out == big);
}

TEST(Git, MissingGitIsReportedWithTheLabel) {
    test::Sandbox box;
    TempDir empty;
    ScopedEnv path("PATH", empty.str());
    // The child search path still holds the fixed install folders; git must be in none of them.
    if (std::filesystem::exists("/usr/local/bin/git") || std::filesystem::exists("/opt/homebrew/bin/git"))
        GTEST_SKIP() << "git is installed in a folder the child search path always holds";
    // The label is built from the first argument with its outer blanks removed, so "status \n" is
    // reported as "git status".
    auto r = git(box.path(), {"status \n", "--porcelain"});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "could not run git status: No such file or directory (os error 2)");
    auto bare = git(box.path(), {});
    ASSERT_FALSE(bare);
    EXPECT_EQ(bare.error(), "could not run git: No such file or directory (os error 2)");
}

TEST(Git, ASlowGitIsStoppedAtTheLimitAndLeavesNoProcess) {
    test::Sandbox box;
    auto repo = box.repo("r");
    // The fake git leaves two process ids here, its own shell's and its child's, so the test can
    // look for both afterwards.
    const std::string pids = (box / "pids").string();
    ScopedEnv path("PATH", test::path_with(test::fake("slow-git")));
    ScopedEnv record("FAKE_GIT_PIDS", pids);
    ScopedEnv limit_ms("TOVRIN_GIT_TIMEOUT_MS", "1500");

    auto r = git(repo, {"status", "--porcelain"});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "git status took longer than 1.5 seconds and was stopped.");

    std::istringstream in(tovrin::test::read_file(pids));
    // Both stay 0 if the ids cannot be read, and the assertions below then stop the test before it
    // looks up a process that was never recorded.
    int shell = 0, child = 0;
    in >> shell >> child;
    ASSERT_GT(shell, 0);
    ASSERT_GT(child, 0);
    // A killed process can take a moment to disappear, so this polls for up to 10 seconds. The
    // child counts as well: stopping only the direct process would leave it running.
    EXPECT_TRUE(tovrin::test::eventually([&] { return tovrin::test::process_gone(shell) && tovrin::test::process_gone(child); }, 10s));
}

TEST(Git, ARepositorysFsmonitorProgramIsNeverStarted) {
    test::Sandbox box;
    auto repo = box.repo("r");
    const fs::path marker = box / "fsmonitor-ran";
    tovrin::test::write_script(box / "monitor", "#!/bin/sh\ntouch '" + marker.string() + "'\nexit 1\n");
    // Set in the repository's own config, which is where a cloned or copied project could bring it
    // along.
    test::run_git(repo, {"config", "core.fsmonitor", (box / "monitor").string()});
    tovrin::test::write_file(repo / "new.txt", "x");

    ASSERT_TRUE(git(repo, {"status", "--porcelain"}));
    // Covers three ways of reaching git: a plain call, arguments passed through scoped(), and a
    // checkpoint.
    ASSERT_TRUE(git(repo, scoped({"diff", "HEAD"})));
    ASSERT_TRUE(checkpoints::create(repo, "t", "1", std::nullopt));
    EXPECT_FALSE(fs::exists(marker));
    // Plain git would have started it.
    test::run_git(repo, {"status", "--porcelain"});
    // Shows that the monitor script works; without this, the check for a missing marker would also
    // pass with a broken script.
    EXPECT_TRUE(fs::exists(marker));
}

TEST(GitOutput, FileListsAndStatusEntries) {
    // The explicit length is needed because a literal with NULs inside would otherwise end at the
    // first one. The empty item between the two NULs is dropped, while the newline inside "c\n"
    // belongs to the name.
    EXPECT_EQ(nul_items(std::string("a b\0\0c\n\0", 8)), (std::vector<std::string>{"a b", "c\n"}));
    // The carriage return goes with its newline, the blank line in the middle stays, and the last
    // line counts without a newline.
    EXPECT_EQ(text_lines("a\r\nb\n\nc"), (std::vector<std::string>{"a", "b", "", "c"}));
    EXPECT_EQ(text_lines(""), std::vector<std::string>{});
    // A staged rename names its source in the next field; it is one entry.
    EXPECT_EQ(status_entries(std::string("R  new\0old\0 M a\0?? b c\0", 24)), 3u);
    EXPECT_EQ(status_entries(""), 0u);
}

}  // namespace
}  // namespace tovrin::vcs
