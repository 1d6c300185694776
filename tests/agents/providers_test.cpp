#include "agents/providers.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "agents_support.hpp"

namespace tovrin::agents {
namespace {

namespace fs = std::filesystem;

using test_world::MemoryVault;
using tovrin::test::ScopedEnv;
using tovrin::test::TempDir;

const std::string kBullets = "\u2022\u2022\u2022\u2022";

std::optional<std::string> no_env(const std::string&) { return std::nullopt; }

// The "fields" shown for one preset in a status.
OJson fields_in(const OJson& status, const std::string& id) {
    for (const auto& p : status["providers"])
        if (p["id"] == id) return p["fields"];
    return nullptr;
}

TEST(ProviderStatus, FreshUserSeesEveryPresetOnTheSubscription) {
    MemoryVault v;
    auto s = list_in(v, no_env);
    ASSERT_TRUE(s);
    EXPECT_EQ(dump_compact(*s),
              R"({"active":{"claude":"subscription","codex":"subscription"},"providers":[)"
              R"({"id":"anthropic","saved":false,"fields":{}},{"id":"openrouter","saved":false,"fields":{}},)"
              R"({"id":"vercel","saved":false,"fields":{}},{"id":"gateway","saved":false,"fields":{}},)"
              R"({"id":"bedrock","saved":false,"fields":{}},{"id":"vertex","saved":false,"fields":{}},)"
              R"({"id":"openai","saved":false,"fields":{}},{"id":"local","saved":false,"fields":{}}],)"
              R"("storage":"keychain","fromShell":[]})");
}

TEST(ProviderStatus, FromShellNamesClaudeForANonEmptyCredentialVariable) {
    Store empty;
    for (const char* name :
         {"ANTHROPIC_API_KEY", "ANTHROPIC_AUTH_TOKEN", "CLAUDE_CODE_USE_BEDROCK", "CLAUDE_CODE_USE_VERTEX"}) {
        auto env = [&](const std::string& n) -> std::optional<std::string> {
            if (n == name) return "x";
            return std::nullopt;
        };
        EXPECT_EQ(dump_compact(status_of(empty, env)["fromShell"]), R"(["claude"])") << name;
    }
    auto empty_value = [](const std::string& n) -> std::optional<std::string> {
        if (n == "ANTHROPIC_AUTH_TOKEN") return "";
        return std::nullopt;
    };
    EXPECT_EQ(dump_compact(status_of(empty, empty_value)["fromShell"]), "[]");
    ScopedEnv key("ANTHROPIC_API_KEY", "sk-from-shell");
    EXPECT_EQ(dump_compact(status_of(empty, process_env)["fromShell"]), R"(["claude"])");
}

TEST(MaskKey, BulletsAndTheLastFourFromTwelveCharacters) {
    EXPECT_EQ(mask_key(""), kBullets);
    EXPECT_EQ(mask_key("abcdefghijk"), kBullets);
    EXPECT_EQ(mask_key("abcdefghijkl"), kBullets + "ijkl");
    const std::string forty = "sk-ant-api03-0123456789abcdefghijklmWXYZ";
    ASSERT_EQ(forty.size(), 40u);
    EXPECT_EQ(mask_key(forty), kBullets + "WXYZ");
    // Characters, not bytes: eleven two-byte characters are still under twelve.
    EXPECT_EQ(mask_key("\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"), kBullets);
    EXPECT_EQ(mask_key("abcdefgh\u00e9\u00e8\u00ea\u00eb"), kBullets + "\u00e9\u00e8\u00ea\u00eb");
}

TEST(SaveProvider, ValidatesEveryFieldWithItsMessage) {
    struct Case {
        std::string id;
        FieldMap fields;
        std::string error;  // empty: saved
    };
    const std::string long_key(512, 'k');
    const std::vector<Case> cases = {
        {"nope", {}, "unknown provider 'nope'"},
        {"anthropic", {}, "API key is needed."},
        {"anthropic", {{"key", "   "}}, "API key is needed."},
        {"anthropic", {{"key", long_key}}, ""},
        {"anthropic", {{"key", long_key + "k"}}, "API key is too long."},
        {"anthropic", {{"key", "ab cd"}}, "API key has a space or an odd character in it. Paste it again."},
        {"anthropic", {{"key", "ab\u00e9cd"}}, "API key has a space or an odd character in it. Paste it again."},
        {"anthropic", {{"key", "ab\x7f"}}, "API key has a space or an odd character in it. Paste it again."},
        {"anthropic", {{"key", " \t sk-abc \u00a0\n"}}, ""},
        {"anthropic", {{"key", "sk"}, {"token", ""}}, "Anthropic API key has no field called token."},
        {"vertex", {{"projectId", "p"}}, "Region is needed."},
        {"vertex", {{"projectId", "p"}, {"region", "r"}}, ""},
        {"bedrock", {}, ""},
        {"gateway", {{"key", "k"}}, "Base URL is needed."},
        {"gateway", {{"baseUrl", "https://gw.example"}, {"key", "k"}}, ""},
        {"gateway", {{"baseUrl", "HTTPS://GW.example"}, {"key", "k"}}, ""},
        {"gateway", {{"baseUrl", "https://"}, {"key", "k"}}, "The base URL must start with https://."},
        {"gateway", {{"baseUrl", "https:///x"}, {"key", "k"}}, "The base URL must start with https://."},
        {"gateway", {{"baseUrl", "https://?x"}, {"key", "k"}}, "The base URL must start with https://."},
        {"gateway", {{"baseUrl", "ftp://gw"}, {"key", "k"}}, "The base URL must start with https://."},
        {"gateway", {{"baseUrl", "http://gw.example"}, {"key", "k"}}, "The base URL must start with https://."},
        {"gateway", {{"baseUrl", "http://localhost"}, {"key", "k"}}, ""},
        {"gateway", {{"baseUrl", "http://localhost:8080/v1"}, {"key", "k"}}, ""},
        {"gateway", {{"baseUrl", "http://127.0.0.1/"}, {"key", "k"}}, ""},
        {"gateway", {{"baseUrl", "HTTP://[::1]:9"}, {"key", "k"}}, ""},
        {"gateway", {{"baseUrl", "http://localhost.evil.example"}, {"key", "k"}}, "The base URL must start with https://."},
        {"local", {{"baseUrl", "http://localhost.evil.example"}}, ""},
        {"local", {{"baseUrl", "http://box:11434/v1"}}, ""},
        {"local", {{"baseUrl", "http://"}}, "The base URL must start with http:// or https://."},
        {"local", {{"baseUrl", "http:///v1"}}, "The base URL must start with http:// or https://."},
        {"local", {{"baseUrl", "box:11434"}}, "The base URL must start with http:// or https://."},
        {"local", {{"baseUrl", "http://box:11434/v1"}, {"key", "lk"}}, std::string(kKeyOverPlainHttp)},
        {"local", {{"baseUrl", "HTTP://box"}, {"key", "lk"}}, std::string(kKeyOverPlainHttp)},
        {"local", {{"baseUrl", "http://localhost:11434/v1"}, {"key", "lk"}}, ""},
        {"local", {{"baseUrl", "https://box/v1"}, {"key", "lk"}}, ""},
    };
    for (const auto& c : cases) {
        MemoryVault v;
        auto r = save_in(v, c.id, c.fields, false);
        if (c.error.empty()) {
            EXPECT_TRUE(r) << c.id << ": " << r.error();
        } else {
            ASSERT_FALSE(r) << c.id << " saved unexpectedly";
            EXPECT_EQ(r.error(), c.error);
            EXPECT_EQ(v.writes, 0) << c.error;
        }
    }
}

TEST(SaveProvider, StoresTrimmedValuesUnchangedAndShowsSecretsMasked) {
    MemoryVault v;
    ASSERT_TRUE(save_in(v, "gateway", {{"baseUrl", " HTTPS://GW.example/v1 "}, {"key", "gk-1234567890abcd"}}, false));
    ASSERT_TRUE(save_in(v, "openrouter", {{"key", "sk-or-short"}, {"model", "vendor/model-1"}}, false));
    auto s = save_in(v, "vertex", {{"projectId", "proj-1"}, {"region", "europe-west4"}}, false);
    ASSERT_TRUE(s);
    EXPECT_EQ(dump_compact(fields_in(*s, "gateway")), "{\"baseUrl\":\"HTTPS://GW.example/v1\",\"key\":\"" + kBullets + "abcd\"}");
    EXPECT_EQ(dump_compact(fields_in(*s, "openrouter")), "{\"key\":\"" + kBullets + "\",\"model\":\"vendor/model-1\"}");
    EXPECT_EQ(dump_compact(fields_in(*s, "vertex")), R"({"projectId":"proj-1","region":"europe-west4"})");
    EXPECT_EQ(dump_compact((*s)["active"]), R"({"claude":"subscription","codex":"subscription"})");
    EXPECT_EQ(*v.doc,
              R"({"version":1,"active":{},"entries":{"gateway":{"baseUrl":"HTTPS://GW.example/v1","key":"gk-1234567890abcd"},)"
              R"("openrouter":{"key":"sk-or-short","model":"vendor/model-1"},"vertex":{"projectId":"proj-1","region":"europe-west4"}}})");
}

TEST(SaveProvider, AnEmptySecretKeepsTheSavedOneAndAnEmptyModelGoes) {
    MemoryVault v;
    ASSERT_TRUE(save_in(v, "openrouter", {{"key", "sk-or-saved-key-1"}, {"model", "m1"}}, false));
    auto s = save_in(v, "openrouter", {{"key", ""}, {"model", " "}}, false);
    ASSERT_TRUE(s);
    EXPECT_EQ(parse_store(v.doc).entries["openrouter"], (FieldMap{{"key", "sk-or-saved-key-1"}}));
    ASSERT_TRUE(save_in(v, "anthropic", {{"key", "sk-ant-first"}}, false));
    ASSERT_TRUE(save_in(v, "anthropic", {}, false));
    EXPECT_EQ(parse_store(v.doc).entries["anthropic"]["key"], "sk-ant-first");
}

TEST(SaveProvider, MakeActiveChoosesThePresetForItsAgent) {
    MemoryVault v;
    ASSERT_TRUE(save_in(v, "openai", {{"key", "sk-openai"}}, false));
    EXPECT_EQ(parse_store(v.doc).active.size(), 0u);
    auto s = save_in(v, "openai", {{"key", "sk-openai"}}, true);
    EXPECT_EQ(dump_compact((*s)["active"]), R"({"claude":"subscription","codex":"openai"})");
    s = save_in(v, "vertex", {{"projectId", "p"}, {"region", "r"}}, true);
    EXPECT_EQ(dump_compact((*s)["active"]), R"({"claude":"vertex","codex":"openai"})");
}

TEST(UseProvider, ChoosesOnlyASavedPresetOfThatAgent) {
    MemoryVault v;
    ASSERT_TRUE(save_in(v, "openrouter", {{"key", "k"}}, false));
    struct Case {
        std::string agent, id, error;
    };
    const std::vector<Case> cases = {
        {"gemini", "openrouter", "'gemini' cannot run on a key"},
        {"Claude", "openrouter", "'Claude' cannot run on a key"},
        {"claude", "openai", "OpenAI API key is for Codex, not Claude Code."},
        {"claude", "local", "Local model is for Codex, not Claude Code."},
        {"codex", "anthropic", "Anthropic API key is for Claude Code, not Codex."},
        {"claude", "anthropic", "Anthropic API key has no key saved yet."},
        {"claude", "nope", "unknown provider 'nope'"},
    };
    for (const auto& c : cases) {
        auto r = use_in(v, c.agent, c.id);
        ASSERT_FALSE(r) << c.agent << "/" << c.id;
        EXPECT_EQ(r.error(), c.error);
    }
    EXPECT_EQ(v.writes, 1);
    auto s = use_in(v, "claude", "openrouter");
    EXPECT_EQ((*s)["active"]["claude"], "openrouter");
    EXPECT_EQ(active_in(v, "claude")->value_or("null"), "openrouter");
    EXPECT_EQ(active_in(v, "codex")->value_or("null"), "null");
    EXPECT_EQ(active_in(v, "gemini").error(), "'gemini' cannot run on a key");
    s = use_in(v, "claude", "subscription");
    EXPECT_EQ((*s)["active"]["claude"], "subscription");
    EXPECT_EQ(active_in(v, "claude")->value_or("null"), "null");
}

TEST(RemoveProvider, ClearsTheAgentsChoiceAndTheLastOneDeletesTheItem) {
    MemoryVault v;
    ASSERT_TRUE(save_in(v, "anthropic", {{"key", "k"}}, true));
    ASSERT_TRUE(save_in(v, "openai", {{"key", "k"}}, true));
    EXPECT_EQ(remove_in(v, "nope").error(), "unknown provider 'nope'");
    auto s = remove_in(v, "anthropic");
    ASSERT_TRUE(s);
    EXPECT_EQ(dump_compact((*s)["active"]), R"({"claude":"subscription","codex":"openai"})");
    ASSERT_TRUE(v.doc);
    s = remove_in(v, "openai");
    EXPECT_EQ(v.doc, std::nullopt);
    EXPECT_EQ(dump_compact((*s)["active"]), R"({"claude":"subscription","codex":"subscription"})");
    // Back to the subscription with nothing saved leaves no item either.
    ASSERT_TRUE(use_in(v, "codex", "subscription"));
    EXPECT_EQ(v.doc, std::nullopt);
}

TEST(ProviderStore, KeychainFailuresPassThroughAndChangeNothing) {
    MemoryVault v;
    ASSERT_TRUE(save_in(v, "anthropic", {{"key", "k"}}, false));
    const auto before = v.doc;
    v.write_error = "could not save to the keychain: denied";
    EXPECT_EQ(save_in(v, "openai", {{"key", "k"}}, false).error(), "could not save to the keychain: denied");
    EXPECT_EQ(use_in(v, "claude", "anthropic").error(), "could not save to the keychain: denied");
    v.read_error = "could not read your saved keys from the keychain: locked";
    EXPECT_EQ(list_in(v, no_env).error(), "could not read your saved keys from the keychain: locked");
    EXPECT_EQ(remove_in(v, "anthropic").error(), "could not read your saved keys from the keychain: locked");
    EXPECT_EQ(active_in(v, "claude").error(), "could not read your saved keys from the keychain: locked");
    EXPECT_EQ(v.doc, before);
}

TEST(ParseStore, KeepsOnlyWhatFits) {
    struct Case {
        std::optional<std::string> text;
        std::string expected;  // store_text of the result
    };
    const std::string empty = R"({"version":1,"active":{},"entries":{}})";
    const std::vector<Case> cases = {
        {std::nullopt, empty},
        {"", empty},
        {"not json", empty},
        {"{}", empty},
        {"[]", empty},
        {"3", empty},
        {R"({"version":7,"active":{"claude":"anthropic"},"entries":{"anthropic":{"key":"k"}},"extra":1})",
         R"({"version":1,"active":{"claude":"anthropic"},"entries":{"anthropic":{"key":"k"}}})"},
        {R"([2,{"codex":"openai"},{"openai":{"key":"k"}}])",
         R"({"version":1,"active":{"codex":"openai"},"entries":{"openai":{"key":"k"}}})"},
        {R"([1,{}])", empty},
        {R"([1,{},{},4])", empty},
        // An active choice of the wrong agent, of a preset without an entry, of no preset.
        {R"({"active":{"claude":"openai","codex":"local","gemini":"anthropic"},"entries":{"openai":{"key":"k"},"anthropic":{}}})",
         R"({"version":1,"active":{},"entries":{"anthropic":{},"openai":{"key":"k"}}})"},
        {R"({"entries":{"mystery":{"key":"k"},"vertex":{"region":"r"}},"active":{"claude":"mystery"}})",
         R"({"version":1,"active":{},"entries":{"vertex":{"region":"r"}}})"},
        // Wrong types and a member given twice make the whole document unreadable.
        {R"({"version":-1,"entries":{"openai":{"key":"k"}}})", empty},
        {R"({"version":256,"entries":{"openai":{"key":"k"}}})", empty},
        {R"({"version":1.0,"entries":{"openai":{"key":"k"}}})", empty},
        {R"({"entries":{"openai":{"key":1}}})", empty},
        {R"({"entries":{"openai":"k"}})", empty},
        {R"({"active":[],"entries":{"openai":{"key":"k"}}})", empty},
        {R"({"entries":{"openai":{"key":"k"}},"entries":{"openai":{"key":"k"}}})", empty},
        {R"({"entries":{"openai":{"key":"a","key":"b"}}})", R"({"version":1,"active":{},"entries":{"openai":{"key":"b"}}})"},
    };
    for (const auto& c : cases) EXPECT_EQ(store_text(parse_store(c.text)), c.expected) << c.text.value_or("(none)");
}

TEST(ProviderStore, ConcurrentSavesNeverLoseOneAnother) {
    MemoryVault v;
    v.read_delay = std::chrono::milliseconds(20);
    TempDir t;
    const std::vector<std::pair<std::string, FieldMap>> saves = {
        {"anthropic", {{"key", "k1"}}},
        {"openrouter", {{"key", "k2"}}},
        {"vercel", {{"key", "k3"}}},
        {"gateway", {{"baseUrl", "https://g"}, {"key", "k4"}}},
        {"bedrock", {{"key", "k5"}}},
        {"vertex", {{"projectId", "p"}, {"region", "r"}}},
        {"openai", {{"key", "k7"}}},
        {"local", {{"baseUrl", "http://box"}}},
    };
    std::vector<std::thread> threads;
    for (const auto& [id, fields] : saves)
        threads.emplace_back([&, id = id, fields = fields] {
            EXPECT_TRUE(save_provider_in(v, t / "providers-active", id, fields, false));
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(parse_store(v.doc).entries.size(), saves.size());
}

TEST(Marker, FollowsWhetherSomeAgentRunsOnAKey) {
    MemoryVault v;
    TempDir t;
    const auto marker = std::optional<fs::path>(t / "deep" / "folder" / "providers-active");
    ASSERT_TRUE(save_provider_in(v, marker, "anthropic", {{"key", "k"}}, false));
    EXPECT_FALSE(fs::exists(*marker));
    ASSERT_TRUE(use_provider_in(v, marker, "claude", "anthropic"));
    EXPECT_TRUE(fs::exists(*marker));
    EXPECT_EQ(fs::file_size(*marker), 0u);
    // A failed change leaves the marker alone.
    EXPECT_FALSE(use_provider_in(v, marker, "claude", "openai"));
    EXPECT_TRUE(fs::exists(*marker));
    ASSERT_TRUE(use_provider_in(v, marker, "claude", "subscription"));
    EXPECT_FALSE(fs::exists(*marker));
    ASSERT_TRUE(save_provider_in(v, marker, "openai", {{"key", "k"}}, true));
    EXPECT_TRUE(fs::exists(*marker));
    ASSERT_TRUE(remove_provider_in(v, marker, "openai"));
    EXPECT_FALSE(fs::exists(*marker));

    // Without a marker path nothing is written; a marker that cannot be written is no error.
    EXPECT_TRUE(use_provider_in(v, std::nullopt, "claude", "anthropic"));
    tovrin::test::write_file(t / "file", "");
    EXPECT_TRUE(use_provider_in(v, t / "file" / "providers-active", "claude", "anthropic"));
}

TEST(Presets, TablesAndLookups) {
    ASSERT_EQ(presets().size(), 8u);
    EXPECT_TRUE(is_id("local"));
    EXPECT_FALSE(is_id("subscription"));
    EXPECT_EQ(label_of("bedrock"), "Amazon Bedrock");
    EXPECT_EQ(label_of("x"), "");
    EXPECT_TRUE(fields_of("x").empty());
    auto local = fields_of("local");
    ASSERT_EQ(local.size(), 3u);
    EXPECT_EQ(local[2].label, "Key, if the server wants one");
    EXPECT_TRUE(local[2].secret);
    EXPECT_FALSE(local[2].required);
}

}  // namespace
}  // namespace tovrin::agents
