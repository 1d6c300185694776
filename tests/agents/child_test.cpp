/*
 * Pins when an agent's run is refused before it starts, and the exact sentence shown for it. Each
 * test builds a world whose bin folder holds fake agent programs, then asks start_blocker about an
 * agent; an empty optional means the run may start. The first test goes through the reasons in
 * turn: agent not offered, program missing, signed out. The second replaces the program with small
 * scripts to show which sign-in answers count as a refusal.
 */
#include "agents/child.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include "agents_support.hpp"
#include "support/support.hpp"

namespace tovrin::agents {
namespace {

using namespace std::chrono_literals;
using test::ScopedEnv;
using test::TempDir;

TEST(StartBlocker, TellsWhyARunCannotStart) {
    test_world::AgentWorld w;
    const std::string claude_missing =
        "Claude Code is not installed. Install it, then open Terminal and run claude once to sign in.";
    const std::string codex_missing = "Codex is not installed. Install it, then open Terminal and run codex login.";
    const std::string gemini = "Gemini runs are not available yet. Choose Claude Code or Codex.";

    EXPECT_EQ(start_blocker(AgentKind::gemini, false), gemini);
    EXPECT_EQ(start_blocker(AgentKind::claude, false), claude_missing);
    EXPECT_EQ(start_blocker(AgentKind::codex, true), codex_missing);

    w.install("claude");
    w.install("codex");
    w.install("gemini");
    // Installing the program changes nothing for Gemini: the same sentence came back before the
    // installs.
    EXPECT_EQ(start_blocker(AgentKind::gemini, true), gemini);
    EXPECT_EQ(start_blocker(AgentKind::claude, false), std::nullopt);
    EXPECT_EQ(start_blocker(AgentKind::codex, false), std::nullopt);
    // The variable stays set until the test ends, so the passes further down come from skipping
    // the sign-in question, not from being signed in.
    ScopedEnv out("FAKE_SIGNED_OUT", "1");
    EXPECT_EQ(start_blocker(AgentKind::claude, false), "Claude Code is not signed in. Open Terminal and run claude once.");
    EXPECT_EQ(start_blocker(AgentKind::codex, false), "Codex is not signed in. Open Terminal and run codex login.");

    // A provider skips the sign-in question: nothing is run.
    auto before = w.calls().size();
    EXPECT_EQ(start_blocker(AgentKind::claude, true), std::nullopt);
    EXPECT_EQ(start_blocker(AgentKind::codex, true), std::nullopt);
    EXPECT_EQ(w.calls().size(), before);
    EXPECT_EQ(resolve(AgentKind::codex), w.bin / "codex");
}

TEST(StartBlocker, OnlyADefiniteSignedOutAnswerBlocks) {
    test_world::AgentWorld w;
    struct Case {
        std::string script;
        bool blocks;
    };
    // Claude blocks only when its output, blanks aside, is JSON with loggedIn set to the boolean
    // false. A word on stderr, text before the JSON, the string "false" or a bare exit 1 leaves
    // the answer unclear, and an unclear answer lets the run start.
    const std::vector<Case> claude_cases = {
        {"printf '{\"loggedIn\":false}'", true},
        {"printf '  {\"loggedIn\":false}\\n'", true},
        {"printf '{\"loggedIn\":false}'; printf 'warning' >&2", false},
        {"printf 'note {\"loggedIn\":false}'", false},
        {"printf '{\"loggedIn\":\"false\"}'", false},
        {"printf '[false]'", false},
        {"printf '{\"loggedIn\":true}'; exit 1", false},
        {"exit 1", false},
    };
    for (const auto& c : claude_cases) {
        fs::remove(w.bin / "claude");
        test::write_script(w.bin / "claude", "#!/bin/sh\n" + c.script + "\n");
        EXPECT_EQ(start_blocker(AgentKind::claude, false).has_value(), c.blocks) << c.script;
    }
    // For Codex the phrase "not logged in" decides, in any letter case, on stdout or stderr and
    // even with exit 0. Two blanks inside the phrase no longer match.
    const std::vector<Case> codex_cases = {
        {"echo 'Error: NOT Logged In'", true},
        {"echo 'you are not logged in yet' >&2; exit 0", true},
        {"echo 'Logged in using an API key'", false},
        {"echo 'not  logged in'", false},
    };
    for (const auto& c : codex_cases) {
        fs::remove(w.bin / "codex");
        test::write_script(w.bin / "codex", "#!/bin/sh\n" + c.script + "\n");
        EXPECT_EQ(start_blocker(AgentKind::codex, false).has_value(), c.blocks) << c.script;
    }
}

}  // namespace
}  // namespace tovrin::agents
