/*
 * Pins the command line built for codex, the fitting of effort levels and the text of a first
 * turn, then drives whole runs against a fake codex program. A run is started under an id, takes
 * further turns through send, and ends with a single tovrin.exit line on its channel. Each turn is
 * a process of its own, and later turns resume the thread of the first. Turns run beside the test,
 * so a test waits for a line on the channel before it reads the records the fake left.
 */
#include "runs/codex.hpp"

#include <gtest/gtest.h>

#include "fixture.hpp"
#include "runs/prompt.hpp"
#include "runs/runs.hpp"

namespace tovrin::runs {
namespace {

using namespace test;
using model::AgentKind;
using model::Effort;
using model::PermissionMode;
using model::RunRequest;
using model::TurnInput;

TEST(CodexArgs, FollowUpTurnExample) {
    std::vector<RunServer> servers = {{"tovrin", "/k/orch", {"mcp", "--root", "/p"}, {}}};
    auto args = codex::codex_args(std::string("m"), std::string("T"), Effort::high, std::nullopt, std::nullopt,
                                  servers, {{"m", "M", {Effort::low, Effort::high}}});
    // Position matters: with a thread id, resume comes directly after exec, and the id stands
    // right before the closing dash, which tells codex to read the prompt from standard input.
    std::vector<std::string> want = {"exec", "resume", "--json", "--skip-git-repo-check", "-c",
                                     "sandbox_mode=\"workspace-write\"", "-c", "approval_policy=\"never\"", "-m", "m",
                                     "-c", "model_reasoning_effort=\"high\"", "-c",
                                     "mcp_servers.tovrin.command=\"/k/orch\"", "-c",
                                     "mcp_servers.tovrin.args=[\"mcp\",\"--root\",\"/p\"]", "T", "-"};
    EXPECT_EQ(args, want);
}

TEST(CodexArgs, ProviderModelSandboxAndServerEnvironment) {
    agents::RunProvider p;
    // The provider asks for full access while the run is in plan mode, which puts the two in
    // conflict.
    p.args = {"-c", "model_provider=\"tovrin_local\"", "-c", "sandbox_mode=\"danger-full-access\""};
    p.model = "local-7b";
    std::vector<RunServer> servers = {{"b", "npx", {"x"}, {{"B", "2"}, {"A", "q\"1"}}}};
    auto args = codex::codex_args(std::string("opus"), std::nullopt, Effort::ultracode, PermissionMode::plan, p,
                                  servers, {});
    // Plan mode wins: read-only stands where the provider's full access would be. The provider's
    // local-7b replaces opus, and ultracode is sent as max. In the server's environment the keys
    // are sorted, so A precedes B, and the quote inside q"1 is escaped to keep the TOML string
    // whole.
    std::vector<std::string> want = {"exec", "--json", "--skip-git-repo-check", "-c", "sandbox_mode=\"read-only\"",
                                     "-c", "approval_policy=\"never\"", "-c", "model_provider=\"tovrin_local\"", "-c",
                                     "sandbox_mode=\"read-only\"", "-m", "local-7b", "-c",
                                     "model_reasoning_effort=\"max\"", "-c", "mcp_servers.b.command=\"npx\"", "-c",
                                     "mcp_servers.b.args=[\"x\"]", "-c",
                                     "mcp_servers.b.env={ A = \"q\\\"1\", B = \"2\" }", "-"};
    EXPECT_EQ(args, want);
}

TEST(CodexArgs, ModelAndSandboxRules) {
    struct Case {
        std::optional<std::string> model;
        bool provider;
        std::optional<PermissionMode> permission;
        std::vector<std::string> model_args;
        std::string sandbox;
    };
    // The names sonnet and haiku are not passed to codex: the provider's model p takes their
    // place, or -m is left out when there is no provider. gpt-x is passed on even though a
    // provider has its own model. An unset permission gives the same sandbox as accept_edits.
    std::vector<Case> cases = {
        {std::string("sonnet"), false, std::nullopt, {}, "workspace-write"},
        {std::string("haiku"), true, PermissionMode::accept_edits, {"-m", "p"}, "workspace-write"},
        {std::nullopt, true, PermissionMode::bypass_permissions, {"-m", "p"}, "danger-full-access"},
        {std::string(""), false, PermissionMode::plan, {}, "read-only"},
        {std::string("gpt-x"), true, std::nullopt, {"-m", "gpt-x"}, "workspace-write"},
    };
    for (const auto& c : cases) {
        std::optional<agents::RunProvider> p;
        if (c.provider) {
            p.emplace();
            p->model = "p";
        }
        auto args = codex::codex_args(c.model, std::nullopt, std::nullopt, c.permission, p, {}, {});
        auto m = std::find(args.begin(), args.end(), "-m");
        std::vector<std::string> got;
        // Takes the flag together with the value after it, so a missing flag leaves the list empty
        // and compares equal to {}.
        if (m != args.end()) got = {*m, *(m + 1)};
        EXPECT_EQ(got, c.model_args);
        // Index 4 holds because these calls have no thread id: exec, --json, --skip-git-repo-check
        // and -c come before it. A resume would shift it to 5.
        EXPECT_EQ(args[4], "sandbox_mode=\"" + c.sandbox + "\"");
        // No effort was requested, so no argument may start with that key; codex then uses its own
        // setting.
        EXPECT_EQ(std::count_if(args.begin(), args.end(),
                                [](const std::string& a) { return a.rfind("model_reasoning_effort", 0) == 0; }),
                  0);
    }
}

TEST(CodexEffort, FittedToTheModelsLevels) {
    using E = Effort;
    std::vector<codex::CodexModel> models = {{"a", "A", {E::low, E::medium, E::high}},
                                             {"b", "B", {E::medium, E::high, E::xhigh}},
                                             {"c", "C", {E::medium, E::high}},
                                             {"d", "D", {E::high, E::low}},
                                             {"e", "E", {}}};
    struct Case {
        E wanted;
        std::optional<std::string> model;
        E got;
    };
    // A level the model lacks moves to the closest one below: xhigh on a becomes high. Only when
    // nothing lower exists does it move up, as low on c becomes medium. Levels are compared by
    // rank and not by their place in the list, so medium on d, listed as high then low, gives low.
    // A model that is unknown or lists no levels leaves xhigh and low as they are, but ultracode
    // still turns into max.
    std::vector<Case> cases = {
        {E::xhigh, "a", E::high},  {E::max, "b", E::xhigh},    {E::low, "c", E::medium}, {E::medium, "d", E::low},
        {E::high, "a", E::high},   {E::ultracode, "b", E::xhigh}, {E::low, "e", E::low},  {E::xhigh, "zz", E::xhigh},
        {E::xhigh, std::nullopt, E::xhigh}, {E::ultracode, std::nullopt, E::max},
    };
    for (const auto& c : cases) EXPECT_EQ(codex::fit_effort(c.wanted, c.model, models), c.got);
    EXPECT_EQ(codex::fit_effort(E::xhigh, std::string("a"), {}), E::xhigh);
}


TEST(CodexFirstTurn, SystemTextSkillsNotePreambleAndPrompt) {
    RunRequest r;
    r.agent = AgentKind::codex;
    r.prompt = "x";
    r.effort = Effort::ultracode;
    // The expected rules are composed with max although the request says ultracode, because codex
    // gets the mapped level; the rules text must not speak of Ultracode either.
    std::string want = compose_prompt(run_rules_text(), std::nullopt, Effort::max) + "\n\n" + codex_skills_line(std::nullopt) +
                       "\n\nYou are Codex, running inside Tovrin Rudeze.\nWrite \"by\": \"codex\" in every node.json "
                       "you create or change.\nYou have no Task tool and no subagents: when a skill says to launch "
                       "subagents, do that work yourself, one after another.\n\n---\n\nx";
    EXPECT_EQ(codex::first_turn(r, std::nullopt), want);
    EXPECT_EQ(want.find("Ultracode"), std::string::npos);
    // With a thread to resume, the prompt goes out exactly as given, blanks included, with no
    // rules or preamble in front.
    r.resume = "th-9";
    r.prompt = " again ";
    EXPECT_EQ(codex::first_turn(r, std::nullopt), " again ");
}

// Puts the fake codex in place for each test and shares one channel, on which the tests watch the
// run's output.
struct CodexRun : ::testing::Test, Fixture {
    std::shared_ptr<RecordingChannel> ch = std::make_shared<RecordingChannel>();

    void SetUp() override {
        fake("codex");
        without_provider();
    }

    RunRequest request(const std::string& prompt) const {
        RunRequest r;
        r.agent = AgentKind::codex;
        r.cwd = project.string();
        r.prompt = prompt;
        return r;
    }

    // Picks the records that carry a command line; the tests read them as one per turn, in the
    // order the turns ran.
    std::vector<Json> turns() const { return records_with("argv"); }
};

TEST_F(CodexRun, SecondTurnResumesTheThreadAndAStopWhileIdleEndsTheRun) {
    ASSERT_TRUE(runs().start(request("x"), "cx", ch));
    ASSERT_TRUE(runs().codex().owns("cx"));
    ASSERT_TRUE(wait_type(*ch, "turn.completed"));
    TurnInput next;
    next.text = "second";
    next.model = "gpt-9";
    ASSERT_TRUE(runs().send("cx", next));
    // Waits for two, since the first turn's completion is already among the recorded lines.
    ASSERT_TRUE(wait_type(*ch, "turn.completed", 2));
    // Idle once the second turn's process has been reaped and its thread is done with it.
    int group = turns().back()["pgid"];
    ASSERT_TRUE(tovrin::test::eventually([&] { return tovrin::test::group_gone(group); }, 10s));
    std::this_thread::sleep_for(200ms);
    ASSERT_TRUE(runs().stop("cx"));
    ASSERT_TRUE(wait_type(*ch, "tovrin.exit"));
    // No process was running when the stop came, so there is no exit code to report, and a
    // requested stop counts as ok.
    EXPECT_EQ(ch->lines().back(), R"({"code":null,"ok":true,"stderr":"","type":"tovrin.exit"})");
    EXPECT_FALSE(runs().codex().owns("cx"));
    // Once the exit line is out the id is free again, and sending to it fails as for a run that
    // isn't there.
    EXPECT_EQ(runs().send("cx", next).error(), "that run is not running");

    auto t = turns();
    ASSERT_EQ(t.size(), 2u);
    std::vector<std::string> first = t[0]["argv"], second = t[1]["argv"];
    EXPECT_EQ(first[0], "exec");
    EXPECT_EQ(first[1], "--json");
    EXPECT_EQ(first.back(), "-");
    EXPECT_EQ(t[0]["cwd"], project.string());
    // Only the first turn carries the rules and preamble; the second sends its bare text.
    EXPECT_EQ(t[0]["stdin"], codex::first_turn(request("x"), std::nullopt));
    EXPECT_EQ((std::vector<std::string>{second[0], second[1]}), (std::vector<std::string>{"exec", "resume"}));
    // The request named no thread, so th-1 must have been picked up from the first turn. The model
    // of the new input applies to this turn.
    EXPECT_EQ((std::vector<std::string>(second.end() - 4, second.end())),
              (std::vector<std::string>{"-m", "gpt-9", "th-1", "-"}));
    EXPECT_EQ(t[1]["stdin"], "second");
    // Blank output lines are not forwarded.
    for (const auto& l : ch->lines()) EXPECT_FALSE(trim(l).empty());
}

TEST_F(CodexRun, FailingTurnGivesExactlyOneExitLine) {
    ASSERT_TRUE(runs().start(request("@fail"), "cx", ch));
    ASSERT_TRUE(wait_type(*ch, "tovrin.exit"));
    // A stop right after the failure adds nothing.
    EXPECT_TRUE(runs().stop("cx"));
    // Gives a second exit line time to appear; without the pause the count below could pass too
    // early.
    std::this_thread::sleep_for(300ms);
    auto lines = ch->lines();
    EXPECT_EQ(count_type(lines, "tovrin.exit"), 1u);
    EXPECT_EQ(lines.back(), R"({"code":1,"ok":false,"stderr":"first\nboom","type":"tovrin.exit"})");
    EXPECT_EQ(count_type(lines, "turn.failed"), 1u);
}

// The exit code alone does not decide success. A turn also has to report its completion, so the
// line keeps code 0 and still says ok false.
TEST_F(CodexRun, ExitZeroWithoutCompletionIsAFailure) {
    ASSERT_TRUE(runs().start(request("@nocomplete"), "cx", ch));
    ASSERT_TRUE(wait_type(*ch, "tovrin.exit"));
    EXPECT_EQ(ch->lines().back(), R"({"code":0,"ok":false,"stderr":"","type":"tovrin.exit"})");
}

TEST_F(CodexRun, StopDuringATurnTerminatesThenKills) {
    // The fake ignores the polite signal, so only the kill that follows can end it. The shorter
    // delay keeps the test quick.
    settings.timings.codex_kill = 500ms;
    ASSERT_TRUE(runs().start(request("@ignore-term"), "cx", ch));
    ASSERT_TRUE(wait_type(*ch, "turn.started"));
    int group = turns()[0]["pgid"];
    ASSERT_TRUE(runs().stop("cx"));
    // Between the stop and the exit line the run still exists but takes no more turns, so the
    // error differs from the one for a run that has ended.
    EXPECT_EQ(runs().send("cx", TurnInput{"more", {}, {}, {}, {}}).error(), "the run is closing");
    ASSERT_TRUE(wait_type(*ch, "tovrin.exit"));
    // Even a killed turn ends as ok with no code when the stop was asked for.
    EXPECT_EQ(ch->lines().back(), R"({"code":null,"ok":true,"stderr":"","type":"tovrin.exit"})");
    EXPECT_TRUE(tovrin::test::eventually([&] { return tovrin::test::group_gone(group); }, 10s));
}

TEST_F(CodexRun, StopRightAfterStartLeavesNoTurnRunning) {
    // The stop can land before, during or after the launch of the process, so several rounds give
    // different timings a chance. Each has its own id and channel to keep its lines apart.
    for (int i = 0; i < 5; ++i) {
        auto channel = std::make_shared<RecordingChannel>();
        const std::string id = "cx-" + std::to_string(i);
        ASSERT_TRUE(runs().start(request("@hang"), id, channel));
        ASSERT_TRUE(runs().stop(id));
        ASSERT_TRUE(wait_type(*channel, "tovrin.exit"));
        // Leaves time for a late line: the exit line has to be the only one of its type and the
        // last on the channel.
        std::this_thread::sleep_for(200ms);
        EXPECT_EQ(count_type(channel->lines(), "tovrin.exit"), 1u);
        EXPECT_TRUE(is_type(channel->lines().back(), "tovrin.exit"));
    }
    // A stop that wins against the launch may leave no record, so there can be fewer turns than
    // rounds. Those that did start must be gone.
    for (const auto& turn : turns()) {
        int group = turn["pgid"];
        EXPECT_TRUE(tovrin::test::eventually([&] { return tovrin::test::group_gone(group); }, 10s)) << group;
    }
}

TEST_F(CodexRun, TurnsQueueBehindTheTurnInFlight) {
    // The half second keeps the first turn busy while the next two are sent, so both have to wait.
    // They then run one at a time, in the order sent.
    ASSERT_TRUE(runs().start(request("@slow:0.5"), "cx", ch));
    ASSERT_TRUE(runs().send("cx", TurnInput{"two", {}, {}, {}, {}}));
    ASSERT_TRUE(runs().send("cx", TurnInput{"three", {}, {}, {}, {}}));
    ASSERT_TRUE(wait_type(*ch, "turn.completed", 3));
    auto t = turns();
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[1]["stdin"], "two");
    EXPECT_EQ(t[2]["stdin"], "three");
    EXPECT_EQ(t[2]["argv"][1], "resume");
    ASSERT_TRUE(runs().stop("cx"));
    ASSERT_TRUE(wait_type(*ch, "tovrin.exit"));
}

TEST_F(CodexRun, StartChecks) {
    RunRequest r = request("x");
    r.cwd = (t / "missing").string();
    EXPECT_EQ(runs().start(r, "cx", ch).error(), "not a folder: " + (t / "missing").string());
    r = request("x");
    // An id with a leading dash would be read as an option on the command line.
    r.resume = "-c";
    EXPECT_EQ(runs().start(r, "cx", ch).error(), "not a valid session id: \"-c\"");
    // The codex side checks the id again by itself, with its own wording, so it also holds for
    // callers that start there directly.
    EXPECT_EQ(runs().codex().start(r, "cx", std::nullopt, ch).error(), "not a valid thread id: \"-c\"");
    // Removed last, because the checks above expect other errors. Both ways of starting must then
    // give the same text.
    fs::remove(bin / "codex");
    EXPECT_EQ(runs().start(request("x"), "cx", ch).error(),
              "Codex is not installed. Install it, then open Terminal and run codex login.");
    EXPECT_EQ(runs().codex().start(request("x"), "cx", std::nullopt, ch).error(),
              "Codex is not installed. Install it, then open Terminal and run codex login.");
}

TEST_F(CodexRun, ProviderEnvironmentAndScrubbedOutput) {
    const std::string key = "sk-proj-abcdefghijklmnopqrstuvwxyz0123456789";
    // Puts the key in the environment under a second name, which the prompt below makes the fake
    // print. That way the key really is in the output that has to be scrubbed.
    ScopedEnv shown("SHOWN", key);
    ScopedEnv keys("FAKE_ENV_KEYS", "OPENAI_API_KEY,PATH");
    agents::RunProvider p;
    p.env = {{"OPENAI_API_KEY", key}};
    // Values listed here are removed from the forwarded lines, while the child still gets the key
    // in its environment.
    p.secrets = {key};
    p.args = {"-c", "model_provider=\"tovrin_openai\""};
    ASSERT_TRUE(runs().codex().start(request("@echo:SHOWN"), "cx", p, ch));
    ASSERT_TRUE(wait_type(*ch, "turn.completed"));
    for (const auto& l : ch->lines()) EXPECT_EQ(l.find(key), std::string::npos) << l;
    auto t = turns();
    EXPECT_EQ(t[0]["env"]["OPENAI_API_KEY"], key);
    std::vector<std::string> argv = t[0]["argv"];
    EXPECT_NE(std::find(argv.begin(), argv.end(), "model_provider=\"tovrin_openai\""), argv.end());
    ASSERT_TRUE(runs().stop("cx"));
    ASSERT_TRUE(wait_type(*ch, "tovrin.exit"));
}

}  // namespace
}  // namespace tovrin::runs
