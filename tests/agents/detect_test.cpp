#include "agents/detect.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>

#include "agents/codex_models.hpp"
#include "agents_support.hpp"

namespace tovrin::agents {
namespace {

namespace fs = std::filesystem;

using test_world::AgentWorld;
using tovrin::test::ScopedEnv;

const char* kCodexCache = R"({
  "fetched_at": "2026-01-01T00:00:00Z",
  "models": [
    {"slug": "gpt-9-codex", "display_name": "GPT-9 Codex", "visibility": "list",
     "supported_reasoning_levels": [{"effort": "low"}, "high", {"effort": "ultracode"}, 7]},
    {"slug": "hidden-one", "display_name": "Hidden", "visibility": "hide"},
    {"slug": "gpt-9-mini", "visibility": "list"},
    {"display_name": "No slug", "visibility": "list"}
  ]
})";

std::string json_of(const std::vector<AgentCli>& rows) { return dump_compact(to_json(rows)); }

TEST(AgentsList, ListsInstalledAgentsWithVersionsAndModelsInOrder) {
    AgentWorld w;
    ScopedEnv session("CLAUDECODE", "1");
    w.install("gemini");
    w.install("claude");
    w.install("codex");
    tovrin::test::write_file(w.home / ".codex" / "models_cache.json", kCodexCache);

    const std::string bin = w.bin.string();
    const std::string harness = std::string(",\"harness\":\"") + kHarnessMissing + "\"";
    EXPECT_EQ(json_of(collect()),
              "[{\"kind\":\"claude\",\"bin\":\"" + bin + "/claude\",\"version\":\"2.1.3 (Claude Code)\","
              "\"models\":[{\"id\":\"opus\",\"label\":\"Opus 5.5\"},{\"id\":\"sonnet\",\"label\":\"Sonnet 5.5\"},"
              "{\"id\":\"haiku\",\"label\":\"Haiku 5.5\"}]" + harness + "},"
              "{\"kind\":\"codex\",\"bin\":\"" + bin + "/codex\",\"version\":\"codex-cli 0.40.0\","
              "\"models\":[{\"id\":\"gpt-9-codex\",\"label\":\"GPT-9 Codex\"},"
              "{\"id\":\"gpt-9-mini\",\"label\":\"gpt-9-mini\"}]" + harness + "},"
              "{\"kind\":\"gemini\",\"bin\":\"" + bin + "/gemini\",\"version\":\"0.6.1\",\"models\":[]" + harness + "}]");

    // Version commands run on the child search path and without the session's variables.
    auto calls = w.calls();
    ASSERT_EQ(calls.size(), 3u);
    for (const auto& c : calls) {
        EXPECT_NE(c.find("|--version|"), std::string::npos) << c;
        EXPECT_NE(c.find("|PATH=" + bin + ":/usr/bin:/bin:"), std::string::npos) << c;
        EXPECT_NE(c.find("CLAUDECODE=unset"), std::string::npos) << c;
    }

    // With the kit's run plugin in place the rows carry no warning.
    set_run_plugin_lookup([&] { return std::optional<fs::path>(w.t.path()); });
    auto rows = collect();
    set_run_plugin_lookup(nullptr);
    ASSERT_EQ(rows.size(), 3u);
    for (const auto& r : rows) EXPECT_FALSE(r.harness);
}

TEST(AgentsList, CodexWithoutCacheHasNoModels) {
    AgentWorld w;
    w.install("codex");
    auto rows = collect();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].kind, AgentKind::codex);
    EXPECT_TRUE(rows[0].models.empty());
}

TEST(AgentsList, NothingInstalledGivesAnEmptyListAndNullProbes) {
    AgentWorld w;
    EXPECT_EQ(json_of(collect()), "[]");
    for (AgentKind k : kAllKinds)
        EXPECT_EQ(dump_compact(to_json(collect_probe(k, true, true))),
                  "{\"kind\":\"" + program_name(k) +
                      "\",\"bin\":null,\"version\":null,\"signIn\":null,\"mcp\":null}");
    EXPECT_TRUE(w.calls().empty());
}

TEST(AgentsList, AVersionCommandThatNeverEndsIsKilledAtItsLimit) {
    AgentWorld w;
    ScopedEnv hang("FAKE_HANG", "codex");
    ScopedEnv pids("FAKE_AGENT_PIDS", (w.t / "pids").string());
    w.install("claude");
    w.install("codex");
    auto rows = collect();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].kind, AgentKind::codex);
    EXPECT_EQ(rows[1].version, "");
    EXPECT_EQ(rows[0].version, "2.1.3 (Claude Code)");

    auto pid_text = std::string(trim(tovrin::test::read_file(w.t / "pids")));
    ASSERT_FALSE(pid_text.empty());
    const pid_t pid = std::stoi(pid_text);
    EXPECT_TRUE(tovrin::test::eventually([&] { return tovrin::test::process_gone(pid); }, std::chrono::seconds(5)));
    EXPECT_TRUE(tovrin::test::eventually([&] { return tovrin::test::group_gone(pid); }, std::chrono::seconds(5)));
}

TEST(AgentProbe, GivesTheThreeProbeRecords) {
    AgentWorld w;
    w.install("claude");
    w.install("codex");
    w.install("gemini");
    const std::string bin = w.bin.string();

    EXPECT_EQ(dump_compact(to_json(collect_probe(AgentKind::claude, true, true))),
              "{\"kind\":\"claude\",\"bin\":\"" + bin + "/claude\","
              "\"version\":{\"code\":0,\"out\":\"  2.1.3 (Claude Code)\\r\\nsecond line\\n\",\"notFound\":false},"
              "\"signIn\":{\"code\":0,\"out\":\"{\\\"loggedIn\\\":true,\\\"authMethod\\\":\\\"claude.ai\\\"}\\n\","
              "\"notFound\":false},"
              "\"mcp\":{\"code\":0,\"out\":\"Checking MCP server health...\\n\\ntovrin: /k/orch mcp - \u2713 Connected\\n\","
              "\"notFound\":false}}");

    // The sign-in command runs whatever the flags; the others only when asked for.
    ScopedEnv out("FAKE_SIGNED_OUT", "1");
    EXPECT_EQ(dump_compact(to_json(collect_probe(AgentKind::codex, false, false))),
              "{\"kind\":\"codex\",\"bin\":\"" + bin + "/codex\",\"version\":null,"
              "\"signIn\":{\"code\":1,\"out\":\"Not logged in\\n\",\"notFound\":false},\"mcp\":null}");
    EXPECT_EQ(dump_compact(to_json(collect_probe(AgentKind::gemini, true, true))),
              "{\"kind\":\"gemini\",\"bin\":\"" + bin + "/gemini\","
              "\"version\":{\"code\":0,\"out\":\"0.6.1\\n\",\"notFound\":false},\"signIn\":null,\"mcp\":null}");

    auto calls = w.calls();
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls[3].substr(0, calls[3].find("|", 6)), "codex|login status");
    EXPECT_EQ(calls[4].substr(0, calls[4].find("|", 7)), "gemini|--version");
}

TEST(CodexModels, ReadsListedModelsFromTheCacheFolder) {
    AgentWorld w;
    EXPECT_TRUE(codex_models().empty());

    tovrin::test::write_file(w.home / ".codex" / "models_cache.json", kCodexCache);
    auto m = codex_models();
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0].slug, "gpt-9-codex");
    EXPECT_EQ(m[0].label, "GPT-9 Codex");
    EXPECT_EQ(m[0].efforts, (std::vector<model::Effort>{model::Effort::low, model::Effort::high}));
    EXPECT_EQ(m[1].label, "gpt-9-mini");
    EXPECT_TRUE(m[1].efforts.empty());

    // CODEX_HOME wins when set and not empty.
    tovrin::test::write_file(w.t / "codex" / "models_cache.json",
                             R"({"models":[{"slug":"x","visibility":"list"}]})");
    {
        ScopedEnv ch("CODEX_HOME", (w.t / "codex").string());
        ASSERT_EQ(codex_models().size(), 1u);
    }
    {
        ScopedEnv ch("CODEX_HOME", "");
        EXPECT_EQ(codex_models().size(), 2u);
    }
    tovrin::test::write_file(w.home / ".codex" / "models_cache.json", "not json");
    EXPECT_TRUE(codex_models().empty());
}

TEST(CodexModels, EffortWords) {
    EXPECT_EQ(effort_from("xhigh"), model::Effort::xhigh);
    EXPECT_EQ(effort_from("max"), model::Effort::max);
    EXPECT_EQ(effort_from("ultracode"), std::nullopt);
    EXPECT_EQ(effort_from("High"), std::nullopt);
    EXPECT_EQ(effort_from("minimal"), std::nullopt);
}

TEST(CodexModels, ShapesThatGiveNothing) {
    for (const char* doc : {R"([])", R"({"models":{}})", R"({"models":[1,"x",null]})",
                            R"({"models":[{"slug":"a"}]})", R"({"models":[{"slug":3,"visibility":"list"}]})"}) {
        auto parsed = parse_json(doc);
        ASSERT_TRUE(parsed) << doc;
        EXPECT_TRUE(models_from_cache(*parsed).empty()) << doc;
    }
}

}  // namespace
}  // namespace tovrin::agents
