/*
 * Checks how git() runs its program: first with the real git, then with a scripted one that hangs,
 * then with none at all. SHELL points at a small script that prints a PATH between two markers,
 * which lets a test decide where git is looked for.
 */
#include <gtest/gtest.h>

#include "core/text.hpp"
#include "support/support.hpp"
#include "vcs/git.hpp"

namespace tovrin::vcs {
namespace {

using test::ScopedEnv;
using test::TempDir;

TEST(GitRunner, AnswersOutputOrTrimmedErrorOfTheRealGit) {
    TempDir t;
    test::write_script(t / "login-shell", "#!/bin/sh\nprintf '__TOVRIN_PATH__%s__TOVRIN_PATH__' \"$PATH\"\n");
    ScopedEnv shell("SHELL", (t / "login-shell").string());
    // Keeps the machine's system and user git settings from changing the answers.
    ScopedEnv nosystem("GIT_CONFIG_NOSYSTEM", "1"), global("GIT_CONFIG_GLOBAL", (t / "gitconfig").string());
    auto init = git(t.path(), {"init", "-q", "-b", "main"});
    ASSERT_TRUE(init) << init.error();
    EXPECT_EQ(*init, "");
    EXPECT_EQ(*git(t.path(), {"rev-parse", "--git-dir"}), ".git\n") << "output is not trimmed";
    auto bad = git(t.path(), {"rev-parse", "--verify", "nothing-here"});
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "fatal: Needed a single revision");
    EXPECT_FALSE(git(t / "missing", {"status"}));
}

// A fake `git` first on the search path, through a login shell that names its folder.
struct FakeGit {
    // Must stay the first member: the two below read its path when they are initialised, in
    // declaration order.
    TempDir bin;
    ScopedEnv shell{"SHELL", (bin / "login-shell").string()};
    ScopedEnv path{"PATH", bin.str()};
    explicit FakeGit(const std::optional<std::string>& script) {
        test::write_script(bin / "login-shell",
                           "#!/bin/sh\nprintf '__TOVRIN_PATH__%s__TOVRIN_PATH__' '" + bin.str() + "'\n");
        if (script) test::write_script(bin / "git", "#!/bin/sh\n" + *script);
    }
};

TEST(GitRunner, StopsGitAtTheLimit) {
    TempDir rec;
    // Records the arguments and GIT_TERMINAL_PROMPT, then exec turns the script itself into the
    // sleep, so stopping that one process is enough.
    FakeGit fake("echo \"$@\" > " + (rec / "args").string() + "; echo \"$GIT_TERMINAL_PROMPT\" >> " +
                 (rec / "args").string() + "\nexec /bin/sleep 30\n");
    ScopedEnv limit("TOVRIN_GIT_TIMEOUT_MS", "+300");  // digits with a leading "+"
    auto r = git("/", {"fetch", "origin"});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "git fetch took longer than 0.3 seconds and was stopped.");
    std::string recorded = test::read_file(rec / "args");
    // Only the end is compared, so options placed before -C do not matter; the 0 is
    // GIT_TERMINAL_PROMPT.
    EXPECT_TRUE(ends_with(recorded, "-C / fetch origin\n0\n")) << recorded;
}

TEST(GitRunner, SaysWhenGitCannotRun) {
    FakeGit none(std::nullopt);
    // Without arguments the error label is plain "git".
    auto r = git("/", {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "could not run git: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace tovrin::vcs
