// The shared stream fixtures of tests/fixtures/streams, replayed by the fake agents: every agent
// line reaches the run's channel unchanged and in order, so the interface's parsers (tested on
// the same files) read exactly what a run sends.

#include <gtest/gtest.h>

#include "fixture.hpp"
#include "runs/runs.hpp"

namespace tovrin::runs {
namespace {

using namespace test;

const fs::path kStreams = fs::path(TOVRIN_FAKES_DIR) / ".." / "fixtures" / "streams";

// The fixture's lines that the agent itself prints: the backend's "tovrin." records left out,
// and for Claude Code the init line, which the fake prints itself when it starts.
std::vector<std::string> agent_lines(const std::string& name, bool claude) {
    std::vector<std::string> out;
    for (const auto& line : split(tovrin::test::read_file(kStreams / (name + ".jsonl")), '\n')) {
        if (trim(line).empty()) continue;
        Json v = Json::parse(line);
        std::string type = v.value("type", "");
        if (type.rfind("tovrin.", 0) == 0) continue;
        if (claude && type == "system" && v.value("subtype", "") == "init") continue;
        out.push_back(line);
    }
    return out;
}

std::vector<std::string> fixtures(const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(kStreams)) {
        auto name = e.path().filename().string();
        if (e.path().extension() == ".jsonl" && name.rfind(prefix, 0) == 0) out.push_back(e.path().stem().string());
    }
    std::sort(out.begin(), out.end());
    return out;
}

struct StreamReplay : ::testing::Test, Fixture {
    void SetUp() override {
        fake("claude");
        fake("codex");
        without_provider();
    }

    // Runs fixture `name` through the fake agent, stops the run once `count` lines arrived and
    // answers the lines the channel got before the run's exit line.
    std::vector<std::string> replay(const std::string& name, model::AgentKind agent, std::size_t count,
                                    const std::string& more_markers = "") {
        auto ch = std::make_shared<RecordingChannel>();
        model::RunRequest r;
        r.agent = agent;
        r.cwd = project.string();
        r.prompt = "@stream:" + name + more_markers;
        auto started = runs().start(r, "fx", ch);
        EXPECT_TRUE(started) << started.error();
        EXPECT_TRUE(ch->wait_for([&](const std::vector<std::string>& l) { return l.size() >= count; }, 30s)) << name;
        EXPECT_TRUE(runs().stop("fx"));
        EXPECT_TRUE(wait_type(*ch, "tovrin.exit")) << name;
        auto lines = ch->lines();
        with_more += ch->sent_with_more();
        EXPECT_EQ(count_type(lines, "tovrin.exit"), 1u) << name;
        if (!lines.empty() && is_type(lines.back(), "tovrin.exit")) lines.pop_back();
        return lines;
    }

    std::size_t with_more = 0;  // lines handed on with more waiting behind them, all replays
};

TEST_F(StreamReplay, ClaudeFixturesReachTheChannelUnchanged) {
    auto names = fixtures("claude-");
    ASSERT_FALSE(names.empty());
    for (const auto& name : names) {
        auto want = agent_lines(name, true);
        auto got = replay(name, model::AgentKind::claude, want.size() + 1);
        ASSERT_FALSE(got.empty()) << name;
        EXPECT_TRUE(is_type(got.front(), "system")) << name;  // the fake's own init line
        got.erase(got.begin());
        EXPECT_EQ(got, want) << name;
    }
    // The fake writes a fixture at once: lines with more behind them are handed on as such, and
    // those the channel kept back came out when the agent went quiet.
    EXPECT_GT(with_more, 0u);
}

// The agent's last line before it waits is one the run skips (an empty line): what was kept
// back for the lines after it still goes out.
TEST_F(StreamReplay, LinesKeptBackGoOutWhenTheAgentWaitsAfterALineTheRunSkips) {
    auto want = agent_lines("claude-reply", true);
    auto got = replay("claude-reply", model::AgentKind::claude, want.size() + 1, " @blank");
    ASSERT_FALSE(got.empty());
    got.erase(got.begin());
    EXPECT_EQ(got, want);
}

TEST_F(StreamReplay, CodexFixturesReachTheChannelUnchanged) {
    auto names = fixtures("codex-");
    ASSERT_FALSE(names.empty());
    for (const auto& name : names) {
        auto want = agent_lines(name, false);
        EXPECT_EQ(replay(name, model::AgentKind::codex, want.size()), want) << name;
    }
}

}  // namespace
}  // namespace tovrin::runs
