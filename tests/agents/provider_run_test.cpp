#include "agents/provider_run.hpp"

#include <gtest/gtest.h>

#include "agents_support.hpp"

namespace tovrin::agents {
namespace {

namespace fs = std::filesystem;

using test_world::MemoryVault;
using tovrin::test::TempDir;

// "NAME=value" or "-NAME" for each change, in order.
std::vector<std::string> changes(const RunProvider& rp) {
    std::vector<std::string> out;
    for (const auto& [name, value] : rp.env) out.push_back(value ? name + "=" + *value : "-" + name);
    return out;
}

// A provider store whose `agent` runs on preset `id` with these saved fields.
RunProvider provider_for(const std::string& agent, const std::string& id, const FieldMap& fields) {
    MemoryVault v;
    Store s;
    s.entries[id] = fields;
    s.active[agent] = id;
    v.doc = store_text(s);
    TempDir t;
    auto r = run_provider_in(agent == "claude" ? AgentKind::claude : AgentKind::codex, v, t / "providers-active");
    EXPECT_TRUE(r) << r.error();
    EXPECT_TRUE(r && r->has_value()) << id;
    return r && r->has_value() ? **r : RunProvider{};
}

TEST(RunProvider, EnvironmentByPreset) {
    struct Case {
        std::string id;
        FieldMap fields;
        std::vector<std::string> env;
        std::vector<std::string> secrets;
    };
    const std::string slot_m[] = {"ANTHROPIC_DEFAULT_OPUS_MODEL=m", "ANTHROPIC_DEFAULT_SONNET_MODEL=m",
                                  "ANTHROPIC_DEFAULT_HAIKU_MODEL=m", "CLAUDE_CODE_SUBAGENT_MODEL=m"};
    const std::vector<Case> cases = {
        {"anthropic", {{"key", "K"}}, {"ANTHROPIC_API_KEY=K", "-ANTHROPIC_BASE_URL", "-ANTHROPIC_AUTH_TOKEN"}, {"K"}},
        {"openrouter",
         {{"key", "K"}},
         {"ANTHROPIC_BASE_URL=https://openrouter.ai/api", "ANTHROPIC_AUTH_TOKEN=K", "ANTHROPIC_API_KEY="},
         {"K"}},
        {"openrouter",
         {{"key", "K"}, {"model", "m"}},
         {"ANTHROPIC_BASE_URL=https://openrouter.ai/api", "ANTHROPIC_AUTH_TOKEN=K", "ANTHROPIC_API_KEY=", slot_m[0],
          slot_m[1], slot_m[2], slot_m[3]},
         {"K"}},
        {"vercel",
         {{"key", "K"}, {"model", "m"}},
         {"ANTHROPIC_BASE_URL=https://ai-gateway.vercel.sh/claude-code", "ANTHROPIC_AUTH_TOKEN=K", "ANTHROPIC_API_KEY=",
          "CLAUDE_CODE_ENABLE_GATEWAY_MODEL_DISCOVERY=1", slot_m[0], slot_m[1], slot_m[2], slot_m[3]},
         {"K"}},
        {"gateway",
         {{"baseUrl", "https://gw"}, {"key", "K"}},
         {"ANTHROPIC_BASE_URL=https://gw", "ANTHROPIC_AUTH_TOKEN=K", "ANTHROPIC_API_KEY="},
         {"K"}},
        {"bedrock", {{"region", "eu-west-1"}}, {"CLAUDE_CODE_USE_BEDROCK=1", "AWS_REGION=eu-west-1"}, {}},
        {"bedrock", {}, {"CLAUDE_CODE_USE_BEDROCK=1"}, {}},
        {"bedrock", {{"key", "ABSKxyz"}}, {"CLAUDE_CODE_USE_BEDROCK=1", "AWS_BEARER_TOKEN_BEDROCK=ABSKxyz"}, {"ABSKxyz"}},
        {"vertex",
         {{"projectId", "p"}, {"region", "r"}},
         {"CLAUDE_CODE_USE_VERTEX=1", "CLOUD_ML_REGION=r", "ANTHROPIC_VERTEX_PROJECT_ID=p"},
         {}},
    };
    for (const auto& c : cases) {
        auto rp = provider_for("claude", c.id, c.fields);
        EXPECT_EQ(changes(rp), c.env) << c.id;
        EXPECT_EQ(rp.secrets, c.secrets) << c.id;
        EXPECT_TRUE(rp.args.empty()) << c.id;
        EXPECT_EQ(rp.model, std::nullopt) << c.id;
    }
}

TEST(RunProvider, CodexPresetsAddProviderOverrides) {
    auto openai = provider_for("codex", "openai", {{"key", "sk-o"}});
    EXPECT_EQ(changes(openai), (std::vector<std::string>{"OPENAI_API_KEY=sk-o"}));
    EXPECT_EQ(openai.args, (std::vector<std::string>{
                               "-c", "model_provider=\"tovrin_openai\"",
                               "-c", "model_providers.tovrin_openai.name=\"OpenAI\"",
                               "-c", "model_providers.tovrin_openai.base_url=\"https://api.openai.com/v1\"",
                               "-c", "model_providers.tovrin_openai.wire_api=\"responses\"",
                               "-c", "model_providers.tovrin_openai.env_key=\"OPENAI_API_KEY\""}));

    auto local = provider_for("codex", "local", {{"baseUrl", "http://box/\"v1\\"}, {"model", ""}});
    EXPECT_TRUE(local.env.empty());
    EXPECT_TRUE(local.secrets.empty());
    EXPECT_EQ(local.model, std::nullopt);
    EXPECT_EQ(local.args, (std::vector<std::string>{
                              "-c", "model_provider=\"tovrin_local\"",
                              "-c", "model_providers.tovrin_local.name=\"Local model\"",
                              "-c", "model_providers.tovrin_local.base_url=\"http://box/\\\"v1\\\\\"",
                              "-c", "model_providers.tovrin_local.wire_api=\"responses\""}));

    auto keyed = provider_for("codex", "local", {{"baseUrl", "https://box"}, {"model", "qwen"}, {"key", "lk-123"}});
    EXPECT_EQ(changes(keyed), (std::vector<std::string>{"OPENAI_API_KEY=lk-123"}));
    EXPECT_EQ(keyed.args.size(), 10u);
    EXPECT_EQ(keyed.model, "qwen");
    EXPECT_EQ(keyed.secrets, (std::vector<std::string>{"lk-123"}));

    // A key is sent in clear only to this computer.
    auto here = provider_for("codex", "local", {{"baseUrl", "http://127.0.0.1:11434/v1"}, {"key", "lk-123"}});
    EXPECT_EQ(changes(here), (std::vector<std::string>{"OPENAI_API_KEY=lk-123"}));
    auto clear = provider_for("codex", "local", {{"baseUrl", "http://box"}, {"key", "lk-123"}});
    EXPECT_TRUE(clear.env.empty());
    EXPECT_EQ(clear.args.size(), 8u);
    EXPECT_EQ(clear.secrets, (std::vector<std::string>{"lk-123"}));
}

TEST(RunProvider, AppliesChangesToAChildEnvironmentInOrder) {
    auto rp = provider_for("claude", "anthropic", {{"key", "K"}});
    proc::Env env = proc::Env::empty();
    env.set("ANTHROPIC_BASE_URL", "https://elsewhere");
    env.set("ANTHROPIC_AUTH_TOKEN", "t");
    env.set("KEEP", "1");
    rp.apply(env);
    EXPECT_EQ(env.entries(), (std::vector<std::string>{"ANTHROPIC_API_KEY=K", "KEEP=1"}));
}

TEST(RunProvider, MarkerDecidesWhetherAKeychainFailureStopsTheRun) {
    TempDir t;
    const fs::path marker = t / "providers-active";
    MemoryVault v;
    v.read_error = "could not read your saved keys from the keychain: locked";

    // Gemini never asks.
    EXPECT_EQ(run_provider_in(AgentKind::gemini, v, marker)->has_value(), false);
    EXPECT_EQ(v.reads, 0);
    // No marker: the run goes on without a provider.
    auto r = run_provider_in(AgentKind::claude, v, marker);
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->has_value());
    r = run_provider_in(AgentKind::claude, v, std::nullopt);
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->has_value());
    // Marker present: the failure is the run's error.
    tovrin::test::write_file(marker, "");
    EXPECT_EQ(run_provider_in(AgentKind::codex, v, marker).error(),
              "could not read your saved keys from the keychain: locked");
}

TEST(RunProvider, PutsBackAMissingMarkerWhileAPresetIsActive) {
    TempDir t;
    const fs::path marker = t / "home" / "providers-active";
    MemoryVault v;
    Store s;
    s.entries["anthropic"] = {{"key", "sk-ant-api03-abcdefgh"}};
    s.active["claude"] = "anthropic";
    v.doc = store_text(s);
    auto r = run_provider_in(AgentKind::codex, v, marker);
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->has_value());  // codex has no preset
    EXPECT_TRUE(fs::exists(marker));
    fs::remove(marker);
    r = run_provider_in(AgentKind::claude, v, marker);
    ASSERT_TRUE(r && r->has_value());
    EXPECT_TRUE(fs::exists(marker));
    EXPECT_EQ(v.reads, 2);

    // An empty active map writes no marker.
    fs::remove(marker);
    s.active.clear();
    v.doc = store_text(s);
    r = run_provider_in(AgentKind::claude, v, marker);
    EXPECT_FALSE(fs::exists(marker));
}

TEST(RunProvider, Pieces) {
    EXPECT_EQ(codex_overrides({"a=1", "b=2"}), (std::vector<std::string>{"-c", "a=1", "-c", "b=2"}));
    EXPECT_TRUE(codex_overrides({}).empty());
    auto slots = model_slots("");
    ASSERT_EQ(slots.size(), 4u);
    EXPECT_EQ(slots[3].first, "CLAUDE_CODE_SUBAGENT_MODEL");
    EXPECT_EQ(slots[3].second, "");
    EXPECT_EQ(secrets_of(fields_of("local"), {{"baseUrl", "http://x"}, {"key", ""}}), std::vector<std::string>{});
    EXPECT_EQ(secrets_of(fields_of("gateway"), {{"baseUrl", "http://x"}, {"key", "k"}}), std::vector<std::string>{"k"});
}

}  // namespace
}  // namespace tovrin::agents
