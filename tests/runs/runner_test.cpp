#include "runs/runner.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>

#include "agents/child.hpp"
#include "fixture.hpp"
#include "runs/prompt.hpp"
#include "runs/runs.hpp"
#include "runs/setup.hpp"

namespace tovrin::runs {
namespace {

using namespace test;
using model::AgentKind;
using model::Effort;
using model::PermissionMode;
using model::RunRequest;
using model::TurnInput;

// Runs on the agent's own sign-in unless a test installs a provider.
struct ClaudeRun : ::testing::Test, Fixture {
    std::shared_ptr<RecordingChannel> ch = std::make_shared<RecordingChannel>();
    std::atomic<int> provider_calls{0};

    void SetUp() override {
        fake("claude");
        without_provider(&provider_calls);
    }

    RunRequest request(const std::string& prompt) const {
        RunRequest r;
        r.agent = AgentKind::claude;
        r.cwd = project.string();
        r.prompt = prompt;
        return r;
    }

    void start(const RunRequest& r, const std::string& id = "run-1") {
        auto s = runs().start(r, id, ch);
        ASSERT_TRUE(s) << s.error();
    }

    std::vector<std::string> lines() const { return ch->lines(); }

    // Stops run-1 and waits for its exit line.
    void stop_and_wait() {
        ASSERT_TRUE(runs().stop("run-1"));
        ASSERT_TRUE(wait_type(*ch, "tovrin.exit"));
    }
};

TEST_F(ClaudeRun, DefaultRequestGetsTheFixedArgumentsAndItsOwnGroup) {
    ScopedEnv session("CLAUDECODE", "1");
    ScopedEnv keys("FAKE_ENV_KEYS", "PATH,CLAUDECODE");
    start(request("  hello there\n"));
    ASSERT_TRUE(wait_type(*ch, "result"));
    stop_and_wait();

    auto starts = records_with("argv");
    ASSERT_EQ(starts.size(), 1u);
    const Json& r = starts[0];
    std::vector<std::string> argv = r["argv"];
    std::vector<std::string> fixed = {"-p",        "--input-format", "stream-json", "--output-format", "stream-json",
                                      "--verbose", "--include-partial-messages", "--permission-mode", "acceptEdits",
                                      "--append-system-prompt"};
    ASSERT_EQ(argv.size(), fixed.size() + 1);
    EXPECT_EQ(std::vector<std::string>(argv.begin(), argv.end() - 1), fixed);
    EXPECT_EQ(argv.back(), compose_prompt(run_rules_text(), std::nullopt, std::nullopt));
    EXPECT_EQ(r["cwd"], project.string());
    EXPECT_EQ(r["pgid"], r["pid"]);
    EXPECT_EQ(r["env"]["PATH"], child_path());
    EXPECT_TRUE(r["env"]["CLAUDECODE"].is_null());
    // The first message goes unchanged, untrimmed.
    auto msgs = records_with("stdin");
    ASSERT_FALSE(msgs.empty());
    EXPECT_EQ(msgs[0]["stdin"], "  hello there\n");
}

TEST_F(ClaudeRun, FullRequestArgumentsInOrderWithPluginAndServers) {
    fs::path kit = t / "kit";
    fs::create_directories(kit / "run-plugin" / "tovrin" / "skills");
    tovrin::test::write_file(kit / "run-plugin" / "tovrin" / ".claude-plugin" / "plugin.json", "{}");
    settings.kit = kit;
    ScopedEnv server("TOVRIN_BIN", "/opt/tovrin/orch");
    ScopedEnv keys("FAKE_ENV_KEYS", "ANTHROPIC_BASE_URL,ANTHROPIC_API_KEY");
    ScopedEnv base("ANTHROPIC_BASE_URL", "https://example.invalid");
    settings.setup.provider = [](AgentKind) -> Result<std::optional<agents::RunProvider>> {
        agents::RunProvider p;
        p.env = {{"ANTHROPIC_API_KEY", std::string("k-123")}, {"ANTHROPIC_BASE_URL", std::nullopt}};
        return std::optional(p);
    };

    RunRequest r = request("go");
    r.model = "m-1";
    r.effort = Effort::ultracode;
    r.resume = "sess-0";
    r.permission = PermissionMode::plan;
    r.context = model::RunContext{{"src/app", "docs"}, {}, {}, {}, std::string("direct")};
    start(r);
    ASSERT_TRUE(wait_type(*ch, "result"));
    stop_and_wait();

    auto starts = records_with("argv");
    ASSERT_EQ(starts.size(), 1u);
    std::vector<std::string> argv = starts[0]["argv"];
    std::vector<std::string> want = {"-p",        "--input-format", "stream-json", "--output-format", "stream-json",
                                     "--verbose", "--include-partial-messages", "--model", "m-1", "--effort", "max",
                                     "--resume",  "sess-0", "--permission-mode", "plan", "--plugin-dir",
                                     (kit / "run-plugin" / "tovrin").string(), "--append-system-prompt",
                                     compose_prompt(run_rules_text(), r.context, Effort::ultracode), "--mcp-config",
                                     R"({"mcpServers":{"tovrin":{"args":["mcp","--root",")" + project.string() +
                                         R"("],"command":"/opt/tovrin/orch"}}})",
                                     "--allowedTools", "mcp__tovrin"};
    EXPECT_EQ(argv, want);
    // The appended text carries the pinned folders, the wireframes-off line and, last, ultracode.
    const std::string& text = argv[18];
    EXPECT_NE(text.find("- Pinned folders (relative to the project root): src/app, docs"), std::string::npos);
    EXPECT_TRUE(ends_with(text, "before you answer."));
    EXPECT_EQ(starts[0]["env"]["ANTHROPIC_API_KEY"], "k-123");
    EXPECT_TRUE(starts[0]["env"]["ANTHROPIC_BASE_URL"].is_null());
}

TEST_F(ClaudeRun, CheckFixTurnThenResultAndOneExitLast) {
    fake("check");
    ScopedEnv checker("CHECK_BIN", (bin / "check").string());
    ScopedEnv mode("FAKE_CHECK_MODE", "fixes-once");
    ScopedEnv state("FAKE_CHECK_STATE", (t / "check-state").string());
    ScopedEnv check_record("FAKE_CHECK_RECORD", (t / "check.jsonl").string());
    start(request("draw it @node:hero"));
    ASSERT_TRUE(wait_type(*ch, "result"));
    stop_and_wait();

    auto all = lines();
    std::vector<std::string> ours;
    for (const auto& l : all)
        if (is_type(l, "tovrin.check") || is_type(l, "result") || is_type(l, "tovrin.exit")) ours.push_back(l);
    ASSERT_EQ(ours.size(), 4u) << join(all, "\n");
    EXPECT_EQ(ours[0], R"({"id":"check-1","state":"running","type":"tovrin.check"})");
    EXPECT_EQ(ours[1], R"({"checked":1,"fixes":1,"id":"check-1","state":"done","type":"tovrin.check","unavailable":0})");
    EXPECT_EQ(parse(ours[2])["result"], "done 2");  // the fix turn's result; the first turn's is held back
    EXPECT_EQ(ours[3], R"({"code":0,"ok":true,"stderr":"","type":"tovrin.exit"})");
    EXPECT_EQ(all.back(), ours[3]);
    EXPECT_TRUE(is_type(all.front(), "system"));
    EXPECT_NE(all[1].find("message_start"), std::string::npos);

    auto msgs = records_with("stdin");
    ASSERT_EQ(msgs.size(), 2u);
    EXPECT_EQ(msgs[1]["stdin"], "Fix the house tells:\n1. glow blob\n2. uniform cards\n3. one\n4. two");
    Json call;
    ASSERT_TRUE(first_line(t / "check.jsonl", call));
    EXPECT_EQ(call["argv"], Json::array({project.string(), "hero"}));
    EXPECT_EQ(call["cwd"], project.string());
}

TEST_F(ClaudeRun, CheckOffAndUnchangedNodesSendNoCheckLines) {
    ScopedEnv off("TOVRIN_CHECK", "off");
    start(request("draw @node:a"));
    ASSERT_TRUE(wait_type(*ch, "result"));
    ASSERT_TRUE(runs().send("run-1", TurnInput{"again, no node", {}, {}, {}, {}}));
    ASSERT_TRUE(wait_type(*ch, "result", 2));
    stop_and_wait();
    EXPECT_EQ(count_type(lines(), "tovrin.check"), 0u);
}

TEST_F(ClaudeRun, MissingCheckerGivesDoneWithNullFixes) {
    ScopedEnv checker("CHECK_BIN", (t / "no-such-checker").string());
    start(request("draw @node:a"));
    ASSERT_TRUE(wait_type(*ch, "result"));
    stop_and_wait();
    std::vector<std::string> checks;
    for (const auto& l : lines())
        if (is_type(l, "tovrin.check")) checks.push_back(l);
    ASSERT_EQ(checks.size(), 2u);
    EXPECT_EQ(checks[1], R"({"fixes":null,"id":"check-1","state":"done","type":"tovrin.check"})");
}

TEST_F(ClaudeRun, ModelChangeRelaunchesWithResumeAndTheQueuedTurn) {
    RunRequest r = request("first");
    r.model = "m-1";
    start(r);
    ASSERT_TRUE(wait_type(*ch, "result"));
    TurnInput same{"same model", {}, {}, std::string("m-1"), {}};
    ASSERT_TRUE(runs().send("run-1", same));
    ASSERT_TRUE(wait_type(*ch, "result", 2));
    TurnInput other{"next", {}, {}, std::string("m-2"), {}};
    ASSERT_TRUE(runs().send("run-1", other));
    ASSERT_TRUE(wait_type(*ch, "result", 3));
    stop_and_wait();

    auto starts = records_with("argv");
    ASSERT_EQ(starts.size(), 2u);
    std::vector<std::string> second = starts[1]["argv"];
    auto at = [&](const std::string& flag) {
        auto it = std::find(second.begin(), second.end(), flag);
        return it == second.end() || it + 1 == second.end() ? std::string() : *(it + 1);
    };
    EXPECT_EQ(at("--model"), "m-2");
    EXPECT_EQ(at("--resume"), "sess-1");
    std::vector<std::string> texts;
    for (auto& m : records_with("stdin")) texts.push_back(m["stdin"]);
    EXPECT_EQ(texts, (std::vector<std::string>{"first", "same model", "next"}));
    // The relaunched agent's init line is recorded, not forwarded.
    EXPECT_EQ(count_type(lines(), "system"), 1u);
    EXPECT_EQ(count_type(lines(), "tovrin.exit"), 1u);
    EXPECT_TRUE(is_type(lines().back(), "tovrin.exit"));
}

TEST_F(ClaudeRun, StopOfAnAgentThatIgnoresEndOfInputTerminatesIt) {
    ScopedEnv ignore("FAKE_IGNORE_EOF", "1");
    start(request("hi"));
    ASSERT_TRUE(wait_type(*ch, "result"));
    int pgid = records_with("argv")[0]["pgid"];
    auto before = std::chrono::steady_clock::now();
    ASSERT_TRUE(runs().stop("run-1"));
    EXPECT_EQ(runs().send("run-1", TurnInput{"late", {}, {}, {}, {}}).error(), "the run is closing");
    ASSERT_TRUE(wait_type(*ch, "tovrin.exit"));
    EXPECT_GE(std::chrono::steady_clock::now() - before, 900ms);
    EXPECT_EQ(lines().back(), R"({"code":null,"ok":false,"stderr":"","type":"tovrin.exit"})");
    EXPECT_TRUE(tovrin::test::eventually([&] { return tovrin::test::group_gone(pgid); }, 10s));
    EXPECT_FALSE(runs().claude().running("run-1"));
}

TEST_F(ClaudeRun, SilentAgentIsKilledByTheWatchdog) {
    settings.timings.watchdog = 3s;
    ScopedEnv silent("FAKE_CLAUDE_START", "silent");
    start(request("hi"));
    ASSERT_TRUE(wait_type(*ch, "tovrin.exit"));
    Json exit = parse(lines().back());
    EXPECT_TRUE(exit["code"].is_null());
    EXPECT_EQ(exit["ok"], false);
    EXPECT_EQ(exit["stderr"], std::string(kStartupMessage) + "\nwaiting for a sign-in");
    EXPECT_EQ(kStartupMessage.size(), 195u);
}

TEST_F(ClaudeRun, ProviderKeyNeverReachesTheChannelWholeOrSplit) {
    const std::string key = "sk-ant-api03-Q7vXw2LpR9tYzK4mN8bC1dF6gH3jS5aE0uI";
    ScopedEnv shown("SHOWN_KEY", key);
    settings.setup.provider = [key](AgentKind) -> Result<std::optional<agents::RunProvider>> {
        agents::RunProvider p;
        p.env = {{"ANTHROPIC_API_KEY", key}};
        p.secrets = {key};
        return std::optional(p);
    };
    start(request("@echo:SHOWN_KEY"));
    ASSERT_TRUE(wait_type(*ch, "result"));
    stop_and_wait();
    const std::string first = key.substr(0, key.size() / 2), second = key.substr(key.size() / 2);
    std::size_t hidden = 0;
    for (const auto& l : lines()) {
        EXPECT_EQ(l.find(first), std::string::npos) << l;
        EXPECT_EQ(l.find(second), std::string::npos) << l;
        hidden += l.find("[key hidden]") != std::string::npos;
    }
    EXPECT_GE(hidden, 3u);  // the whole echo and both halves of the split one
}

// No provider is saved: the key is only in the application's environment, which the agent
// inherits and prints whole and split, on every stream. It shows nowhere: not in the channel's
// lines (deltas, assistant text, raw lines, result) nor in the exit record's error text.
TEST_F(ClaudeRun, AKeyOnlyInTheEnvironmentNeverReachesTheChannel) {
    // Shaped like no vendor's key, so only knowing the value can hide it.
    const std::string key = "env-only-0123456789-Q7vXw2LpR9tYzK4mN8bC1dF6gH3jS5aE0uI";
    const std::string first = key.substr(0, key.size() / 2), second = key.substr(key.size() / 2);
    ScopedEnv api("ANTHROPIC_API_KEY", key);
    ScopedEnv keys("FAKE_ENV_KEYS", "ANTHROPIC_API_KEY");
    start(request("@printenv"));
    ASSERT_TRUE(wait_type(*ch, "result"));
    stop_and_wait();
    std::size_t hidden = 0;
    for (const auto& l : lines()) {
        EXPECT_EQ(l.find(first), std::string::npos) << l;
        EXPECT_EQ(l.find(second), std::string::npos) << l;
        hidden += l.find("[key hidden]") != std::string::npos;
    }
    // The text delta, both halves, the assistant text and three raw lines at least.
    EXPECT_GE(hidden, 6u);
    Json exit = parse(lines().back());
    EXPECT_NE(exit["stderr"].get<std::string>().find("ANTHROPIC_API_KEY=[key hidden]"), std::string::npos)
        << exit["stderr"];
}

TEST_F(ClaudeRun, ExitLineCarriesCodeAndTheLastTwentyErrorLines) {
    ScopedEnv code("FAKE_EXIT", "2");
    ScopedEnv err("FAKE_STDERR_LINES", "25");
    start(request("hi"));
    ASSERT_TRUE(wait_type(*ch, "result"));
    stop_and_wait();
    Json exit = parse(lines().back());
    EXPECT_EQ(exit["code"], 2);
    EXPECT_EQ(exit["ok"], false);
    std::vector<std::string> want;
    for (int i = 6; i <= 25; ++i) want.push_back("line " + std::to_string(i));
    EXPECT_EQ(exit["stderr"], join(want, "\n"));
}

TEST_F(ClaudeRun, OutputThatIsNotUtf8IsForwardedWithReplacementsAndTheRunGoesOn) {
    start(request("@garbage"));
    ASSERT_TRUE(wait_type(*ch, "result"));
    ASSERT_TRUE(runs().send("run-1", TurnInput{"more", {}, {}, {}, {}}));
    ASSERT_TRUE(wait_type(*ch, "result", 2));
    stop_and_wait();
    auto all = lines();
    EXPECT_NE(std::find(all.begin(), all.end(), "not json \xEF\xBF\xBD\xEF\xBF\xBD bytes"), all.end());
}

TEST_F(ClaudeRun, TurnDuringTheCheckIsHeldAndStopsTheFixTurn) {
    fake("check");
    ScopedEnv checker("CHECK_BIN", (bin / "check").string());
    ScopedEnv mode("FAKE_CHECK_MODE", "fixes");
    ScopedEnv slow("FAKE_CHECK_SLEEP", "2");
    start(request("@node:a"));
    ASSERT_TRUE(wait_type(*ch, "tovrin.check"));
    // The checker takes its time: a turn sent now waits for the check's turn to end.
    ASSERT_TRUE(runs().send("run-1", TurnInput{"while checking", {}, {}, {}, {}}));
    ASSERT_TRUE(wait_type(*ch, "result", 2));
    stop_and_wait();
    std::vector<std::string> texts;
    for (auto& m : records_with("stdin")) texts.push_back(m["stdin"]);
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts[1], "while checking");
}

TEST_F(ClaudeRun, StopDuringTheCheckCancelsItWithItsGroup) {
    fake("check");
    ScopedEnv checker("CHECK_BIN", (bin / "check").string());
    ScopedEnv mode("FAKE_CHECK_MODE", "hang");
    ScopedEnv check_record("FAKE_CHECK_RECORD", (t / "check.jsonl").string());
    start(request("@node:a"));
    ASSERT_TRUE(wait_type(*ch, "tovrin.check"));
    Json call;
    ASSERT_TRUE(first_line(t / "check.jsonl", call));
    int checker_group = call["pgid"];
    stop_and_wait();
    auto all = lines();
    EXPECT_EQ(count_type(all, "tovrin.check"), 1u);  // "running" only
    EXPECT_EQ(count_type(all, "result"), 0u);
    EXPECT_TRUE(is_type(all.back(), "tovrin.exit"));
    EXPECT_TRUE(tovrin::test::eventually([&] { return tovrin::test::group_gone(checker_group); }, 10s));
}

TEST_F(ClaudeRun, AnEndedRunLeavesANewerRunUnderItsIdAlone) {
    start(request("one"));
    ASSERT_TRUE(wait_type(*ch, "result"));
    int first_group = records_with("argv")[0]["pgid"];
    auto ch2 = std::make_shared<RecordingChannel>();
    ASSERT_TRUE(runs().start(request("two"), "run-1", ch2));
    ASSERT_TRUE(wait_type(*ch2, "result"));
    ::killpg(first_group, SIGKILL);
    ASSERT_TRUE(wait_type(*ch, "tovrin.exit"));
    EXPECT_TRUE(parse(ch->lines().back())["code"].is_null());
    // The newer run is still reachable under the id.
    ASSERT_TRUE(runs().send("run-1", TurnInput{"three", {}, {}, {}, {}}));
    ASSERT_TRUE(wait_type(*ch2, "result", 2));
    ASSERT_TRUE(runs().stop("run-1"));
    ASSERT_TRUE(wait_type(*ch2, "tovrin.exit"));
}

TEST_F(ClaudeRun, StartRefusals) {
    const std::string long_id(65, 'a');
    struct Case {
        std::string id;
        std::string prompt;
        std::optional<std::string> model;
        std::string cwd;
        std::string error;
    };
    std::vector<Case> cases = {
        {"", "p", {}, project.string(), "not a valid run id: \"\""},
        {long_id, "p", {}, project.string(), "not a valid run id: \"" + long_id + "\""},
        {"a_b", "p", {}, project.string(), "not a valid run id: \"a_b\""},
        {"a b", "p", {}, project.string(), "not a valid run id: \"a b\""},
        {"a.b", "p", {}, project.string(), "not a valid run id: \"a.b\""},
        {"caf\xC3\xA9", "p", {}, project.string(), "not a valid run id: \"caf\xC3\xA9\""},
        {"ok-1", " \n\t ", {}, project.string(), "the first prompt is empty"},
        {"ok-1", "p", std::string("--dangerously-skip-permissions"), project.string(),
         "not a valid model name: \"--dangerously-skip-permissions\""},
        {"ok-1", "p", {}, (t / "missing").string(), "not a folder: " + (t / "missing").string()},
    };
    for (const auto& c : cases) {
        RunRequest r = request(c.prompt);
        r.model = c.model;
        r.cwd = c.cwd;
        auto s = runs().start(r, c.id, ch);
        ASSERT_FALSE(s) << c.id;
        EXPECT_EQ(s.error(), c.error);
    }
    EXPECT_EQ(provider_calls.load(), 1);  // only the request that got past the early checks
    EXPECT_TRUE(validate_run_id(std::string(64, 'Z')));
    EXPECT_TRUE(validate_run_id("A-9"));

    RunRequest gem = request("p");
    gem.agent = AgentKind::gemini;
    EXPECT_EQ(runs().start(gem, "g", ch).error(), "Gemini runs are not available yet. Choose Claude Code or Codex.");
    fs::remove(bin / "claude");
    EXPECT_EQ(runs().start(request("p"), "c", ch).error(),
              "Claude Code is not installed. Install it, then open Terminal and run claude once to sign in.");
}

TEST_F(ClaudeRun, FollowUpAndStopOfUnknownRuns) {
    EXPECT_EQ(runs().send("nope", TurnInput{"hi", {}, {}, {}, {}}).error(), "that run is not running");
    EXPECT_TRUE(runs().stop("nope"));
    EXPECT_EQ(runs().stop("bad id").error(), "not a valid run id: \"bad id\"");
    start(request("hi"));
    EXPECT_EQ(runs().send("run-1", TurnInput{"   ", {{"image", "/a.png", {}, {}}}, {}, {}, {}}).error(),
              "the message is empty");
    ASSERT_TRUE(wait_type(*ch, "result"));
    stop_and_wait();
}

TEST(RunLines, UserMessageLineEscapes) {
    EXPECT_EQ(user_message_line("a \"q\"\n\x01"),
              "{\"type\":\"user\",\"message\":{\"role\":\"user\",\"content\":[{\"type\":\"text\",\"text\":"
              "\"a \\\"q\\\"\\n\\u0001\"}]}}\n");
}

TEST(RunLines, ExitLineCutsCarriageReturnsAndTheFinalLineFeed) {
    EXPECT_EQ(exit_line(std::nullopt, false, ""), R"({"code":null,"ok":false,"stderr":"","type":"tovrin.exit"})");
    EXPECT_EQ(exit_line(0, true, "a\r\nb\n"), R"({"code":0,"ok":true,"stderr":"a\nb","type":"tovrin.exit"})");
    EXPECT_EQ(exit_line(1, false, "a\n\nb"), R"({"code":1,"ok":false,"stderr":"a\n\nb","type":"tovrin.exit"})");
}

TEST(RunLines, TurnText) {
    model::TurnInput turn;
    turn.text = "Make it blue ";
    turn.media = {{"image", std::string("/p/a.png"), std::string("https://x/a.png"), std::string("hero")},
                  {"file", std::string("/p/b.txt"), {}, std::string("")},
                  {"link", {}, {}, std::string("no place")}};
    turn.flow = "direct";
    EXPECT_EQ(turn_text(turn),
              "Make it blue \n\nReferences added for this turn:\n- image: https://x/a.png (hero)\n- file: /p/b.txt\n\n"
              "The person turned wireframes off: go straight to the full design.");
    model::TurnInput plain;
    plain.text = "x";
    plain.flow = "directions";
    EXPECT_EQ(turn_text(plain), "x\n\nFollow the flow-directions skill.");
    plain.flow = "Direct";
    EXPECT_EQ(turn_text(plain), "x");
}

}  // namespace
}  // namespace tovrin::runs
