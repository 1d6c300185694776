#include "agents/key_check.hpp"

#include <gtest/gtest.h>

#include "agents/providers.hpp"
#include "agents_support.hpp"
#include "core/text.hpp"

namespace tovrin::agents {
namespace {

namespace fs = std::filesystem;
using test_world::MemoryVault;
using tovrin::test::ScopedEnv;
using tovrin::test::TempDir;

// A folder holding only the fake curl, used as the application's PATH (plus the shell tools the
// fake needs).
struct FakeCurl {
    TempDir t;
    fs::path log = t / "curl.log";
    ScopedEnv log_env{"FAKE_CURL_LOG", log.string()};
    ScopedEnv path{"PATH", (t / "bin").string() + ":/usr/bin:/bin"};
    FakeCurl() {
        fs::create_directories(t / "bin");
        fs::create_symlink(test_world::fake("curl"), t / "bin" / "curl");
    }
    bool ran() const { return fs::exists(log); }
    std::string recorded() const { return tovrin::test::read_file(log); }
};

MemoryVault vault_with(const std::string& id, const FieldMap& fields) {
    Store s;
    s.entries[id] = fields;
    return MemoryVault(store_text(s));
}

TEST(KeyCheck, StatusCodeDecidesTheVerdict) {
    struct Case {
        std::string printed, verdict;
    };
    const std::vector<Case> cases = {
        {"200", "ok"}, {"204", "ok"}, {"299", "ok"}, {" 200\n", "ok"}, {"+200", "ok"}, {"0200", "ok"},
        {"401", "refused"}, {"403", "refused"}, {"301", "unclear"}, {"429", "unclear"}, {"000", "unclear"},
        {"", "unclear"}, {"2 00", "unclear"}, {"-200", "unclear"}, {"65736", "unclear"}, {"abc", "unclear"},
    };
    for (const auto& c : cases) {
        FakeCurl curl;
        ScopedEnv status("FAKE_CURL_STATUS", c.printed);
        auto v = vault_with("anthropic", {{"key", "sk-ant-api03-secret"}});
        auto r = check_in(v, "anthropic");
        ASSERT_TRUE(r);
        EXPECT_EQ(*r, c.verdict) << "'" << c.printed << "'";
    }
}

TEST(KeyCheck, TheKeyGoesOnStandardInputOnly) {
    FakeCurl curl;
    ScopedEnv status("FAKE_CURL_STATUS", "401");
    const std::string key = "sk-\"quoted\\back\"-key";
    auto v = vault_with("openai", {{"key", key}});
    EXPECT_EQ(*check_in(v, "openai"), "refused");
    EXPECT_EQ(curl.recorded(),
              "arg:-sS\narg:-o\narg:/dev/null\narg:-w\narg:%{http_code}\narg:-m\narg:6\narg:-K\narg:-\n"
              "stdin:\n"
              "url = \"https://api.openai.com/v1/models\"\n"
              "header = \"authorization: Bearer sk-\\\"quoted\\\\back\\\"-key\"\n");
    EXPECT_EQ(curl.recorded().find(key), std::string::npos);
    auto stdin_part = curl.recorded().substr(curl.recorded().find("stdin:"));
    EXPECT_EQ(stdin_part.find("arg:"), std::string::npos);
}

TEST(KeyCheck, RequestsByPreset) {
    auto a = verify_request("anthropic", "K");
    ASSERT_TRUE(a);
    EXPECT_EQ(curl_config(*a),
              "url = \"https://api.anthropic.com/v1/models\"\nheader = \"x-api-key: K\"\n"
              "header = \"anthropic-version: 2023-06-01\"\n");
    ProviderHosts hosts;
    hosts.openrouter = "router.test";
    auto o = verify_request("openrouter", "K", hosts);
    ASSERT_TRUE(o);
    EXPECT_EQ(curl_config(*o), "url = \"https://router.test/api/v1/key\"\nheader = \"authorization: Bearer K\"\n");
}

TEST(KeyCheck, UnclearWithoutARequest) {
    FakeCurl curl;
    ScopedEnv status("FAKE_CURL_STATUS", "200");
    MemoryVault v;
    Store s;
    for (const char* id : {"vercel", "gateway", "bedrock", "local"}) s.entries[id] = {{"key", "some-key"}};
    s.entries["vertex"] = {{"projectId", "p"}, {"region", "r"}};
    s.entries["openrouter"] = {{"model", "m"}};
    v.doc = store_text(s);
    for (const char* id : {"vercel", "gateway", "bedrock", "vertex", "local", "openrouter", "anthropic", "nope"})
        EXPECT_EQ(*check_in(v, id), "unclear") << id;
    EXPECT_FALSE(curl.ran());

    v.read_error = "could not read your saved keys from the keychain: locked";
    EXPECT_EQ(check_in(v, "anthropic").error(), "could not read your saved keys from the keychain: locked");
}

TEST(KeyCheck, ACandidateKeyIsCheckedWithoutTheStore) {
    struct Case {
        std::string id, key, printed, verdict;
        bool ran;
    };
    const std::vector<Case> cases = {
        {"openrouter", "  sk-or-v1-new  ", "401", "refused", true},
        {"anthropic", "sk-ant-new", "200", "ok", true},
        {"openai", "sk-new", "500", "unclear", true},
        {"gateway", "some-key", "200", "unclear", false},
        {"openai", "   ", "200", "unclear", false},
    };
    for (const auto& c : cases) {
        FakeCurl curl;
        ScopedEnv status("FAKE_CURL_STATUS", c.printed);
        EXPECT_EQ(check_key(c.id, c.key), c.verdict) << c.id << " " << c.key;
        EXPECT_EQ(curl.ran(), c.ran) << c.id;
        if (c.ran) {
            std::string trimmed(trim_unicode(c.key));
            EXPECT_NE(curl.recorded().find(" " + trimmed + "\"\n"), std::string::npos) << curl.recorded();
        }
    }
}

TEST(KeyCheck, NoCurlIsUnclear) {
    TempDir t;
    ScopedEnv path("PATH", t.str());
    auto v = vault_with("openrouter", {{"key", "sk-or-v1-abc"}});
    EXPECT_EQ(*check_in(v, "openrouter"), "unclear");
}

}  // namespace
}  // namespace tovrin::agents
