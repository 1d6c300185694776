/*
 * Drives the code that prepares and runs child programs against real shell scripts in temporary
 * folders. The first tests set SHELL, PATH and HOME for their own scope, then compare the search
 * path built from them with an exact string. Later ones look a program up in a list of folders,
 * run scripts under a time limit and check which environment variables a child still sees. An
 * outcome without an exit code, by signal, timeout or missing program, is told apart by an empty
 * code and a separate flag.
 */
#include "core/child_env.hpp"

#include <gtest/gtest.h>

#include "support/support.hpp"

namespace tovrin {
namespace {

using namespace std::chrono_literals;
using test::ScopedEnv;
using test::TempDir;

// Each test case runs in its own process, so the login path is read afresh in each.

TEST(ChildPath, LoginShellPathFirstThenPathThenInstallFolders) {
    TempDir t;
    test::write_script(t / "shell", "#!/bin/sh\nprintf 'noise__TOVRIN_PATH__/login/a:/usr/bin__TOVRIN_PATH__tail'\n");
    ScopedEnv shell("SHELL", (t / "shell").string());
    ScopedEnv path("PATH", "/usr/bin::/bin:/usr/local/bin:/login/a");
    ScopedEnv home("HOME", "/home/me");
    EXPECT_EQ(login_path(), "/login/a:/usr/bin");
    // The first occurrence wins: /usr/bin and /login/a from PATH are repeats, and the empty entry
    // between the two colons is dropped. /usr/local/bin keeps its place from PATH instead of
    // moving behind /opt/homebrew/bin.
    EXPECT_EQ(child_path(), "/login/a:/usr/bin:/bin:/usr/local/bin:/home/me/.local/bin:/opt/homebrew/bin");
}

TEST(ChildPath, NothingKnownLeavesTheTwoFixedFolders) {
    ScopedEnv shell("SHELL", "/no/such/shell");
    ScopedEnv path("PATH", std::nullopt);
    ScopedEnv home("HOME", std::nullopt);
    ScopedEnv profile("USERPROFILE", std::nullopt);
    EXPECT_EQ(child_path(), "/opt/homebrew/bin:/usr/local/bin");
}

TEST(ChildPath, ShellPrintingOneMarkerGivesAnEmptyLoginPath) {
    TempDir t;
    // Without a closing marker the rest of the output can't be trusted to be a path, so "/x" is
    // dropped.
    test::write_script(t / "shell", "#!/bin/sh\nprintf '__TOVRIN_PATH__/x'\n");
    ScopedEnv shell("SHELL", (t / "shell").string());
    EXPECT_EQ(login_path(), "");
}

TEST(FindIn, SkipsFoldersAndPlainFilesAndKeepsLinks) {
    TempDir t;
    // A folder normally carries execute permission too, so a permission check alone would take
    // this one for the program.
    fs::create_directories(t / "a" / "tool");
    test::write_file(t / "b" / "tool", "not executable");
    test::write_script(t / "real" / "tool-impl", "#!/bin/sh\n");
    fs::create_directories(t / "c");
    fs::create_symlink(t / "real" / "tool-impl", t / "c" / "tool");
    auto found = find_in({(t / "a").string(), (t / "b").string(), (t / "c").string()}, "tool");
    ASSERT_TRUE(found);
    // The link itself is returned, not its target, whose file name is tool-impl.
    EXPECT_EQ(*found, t / "c" / "tool");
    EXPECT_FALSE(find_in({(t / "a").string()}, "tool"));
}

TEST(Probe, ReportsCodeOutputAndNotFound) {
    TempDir t;
    test::write_script(t / "ab", "#!/bin/sh\nprintf a\nprintf b >&2\nexit 3\n");
    test::write_script(t / "sig", "#!/bin/sh\nprintf partial\nkill -KILL $$\n");
    test::write_script(t / "slow", "#!/bin/sh\nsleep 30\n");
    auto ab = probe(t / "ab", {}, 5s);
    EXPECT_EQ(ab.code, 3);
    EXPECT_EQ(ab.out, "ab");
    EXPECT_FALSE(ab.not_found);
    auto sig = probe(t / "sig", {}, 5s);
    // A signal leaves no exit code, yet what was printed before it is kept.
    EXPECT_EQ(sig.code, std::nullopt);
    EXPECT_EQ(sig.out, "partial");
    auto none = probe(t / "missing", {}, 5s);
    EXPECT_EQ(dump_compact(to_json(none)), R"({"code":null,"out":"","notFound":true})");
    auto slow = probe(t / "slow", {}, 200ms);
    // A timeout also gives no code; not_found staying false separates it from a program that
    // doesn't exist.
    EXPECT_EQ(slow.code, std::nullopt);
    EXPECT_FALSE(slow.not_found);
}

TEST(Capture, OnlyASuccessfulRunCounts) {
    EXPECT_EQ(capture(child_command("/bin/sh", {"-c", "echo hi"}), 5s), "hi\n");
    // Output of a failed run is discarded, even though "hi" was printed.
    EXPECT_EQ(capture(child_command("/bin/sh", {"-c", "echo hi; exit 1"}), 5s), std::nullopt);
    EXPECT_EQ(capture(child_command("/bin/sh", {"-c", "sleep 30"}), 100ms), std::nullopt);
}

TEST(HostSession, RemovesSessionVariablesAndSignInOnlyInAHostSession) {
    std::vector<std::string> names = {"HOME", "CLAUDECODE", "CLAUDE_CODE_OAUTH_TOKEN", "AI_AGENT",
                                      "claudecode"};
    // Names match by exact case, so "claudecode" stays, and the result follows the order of the
    // input.
    EXPECT_EQ(host_session_vars(names, false), (std::vector<std::string>{"CLAUDECODE", "AI_AGENT"}));
    EXPECT_EQ(host_session_vars(names, true),
              (std::vector<std::string>{"CLAUDECODE", "CLAUDE_CODE_OAUTH_TOKEN", "AI_AGENT"}));

    ScopedEnv a("CLAUDECODE", "1");
    ScopedEnv b("CLAUDE_CODE_OAUTH_TOKEN", "secret");
    // ${NAME-none} prints "none" for an unset variable but nothing for an empty one, so this
    // proves removal and not mere blanking.
    proc::Command cmd = child_command("/bin/sh", {"-c", "printf \"${CLAUDECODE-none}/${CLAUDE_CODE_OAUTH_TOKEN-none}\""});
    without_host_session(cmd);
    EXPECT_EQ(capture(cmd, 5s), "none/secret");
    ScopedEnv host("CLAUDE_CODE_HOST_SESSION_ID", "x");
    // The same command is processed again because the host variable was set after the first call;
    // now the token goes as well.
    without_host_session(cmd);
    EXPECT_EQ(capture(cmd, 5s), "none/none");
}

TEST(ChildPath, UnsetShellFallsBackToZsh) {
    // Whatever /bin/zsh does here (it may not exist), the answer is the same as asking it.
    ScopedEnv shell("SHELL", std::nullopt);
    proc::Command cmd;
    cmd.program = "/bin/zsh";
    cmd.args = {"-lc", "printf '__TOVRIN_PATH__%s__TOVRIN_PATH__' \"$PATH\""};
    auto out = capture(cmd, 5s);
    std::string expected;
    if (out) {
        auto a = out->find("__TOVRIN_PATH__");
        // 15 is the length of the marker. If the first search fails, a + 15 wraps round to 14,
        // which is harmless because both positions are checked before use.
        auto b = out->find("__TOVRIN_PATH__", a + 15);
        if (a != std::string::npos && b != std::string::npos) expected = out->substr(a + 15, b - a - 15);
    }
    EXPECT_EQ(login_path(), expected);
}

}  // namespace
}  // namespace tovrin
