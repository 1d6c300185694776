// Provider store and named secrets on a real Secret Service: each test case starts a private
// session bus with an unlocked keyring of its own (tests/fakes/agents/keyring-session) under a
// throwaway home.
#include "agents/keychain.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include "agents/key_check.hpp"
#include "agents/provider_run.hpp"
#include "agents/providers.hpp"
#include "agents_support.hpp"

// GLib and libsecret keep their type system and bus connection for the life of the process.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libglib-2.0.so\nleak:libgobject-2.0.so\nleak:libgio-2.0.so\nleak:libsecret-1.so\n";
}

namespace tovrin::agents {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tovrin::test::ScopedEnv;
using tovrin::test::TempDir;

const std::string kBullets = "\u2022\u2022\u2022\u2022";

struct Lookup {
    int code;
    std::string out;
};

// What `secret-tool lookup service app.tovrin.studio account <account>` says.
Lookup secret_tool_lookup(const std::string& account) {
    proc::Command cmd;
    cmd.program = "secret-tool";
    cmd.args = {"lookup", "service", "app.tovrin.studio", "account", account};
    proc::RunOptions o;
    o.limit = 30s;
    auto r = proc::run(cmd, o);
    return {r.code, r.out};
}

class SecretService : public ::testing::Test {
protected:
    TempDir t;
    ScopedEnv home{"HOME", (t / "home").string()};
    ScopedEnv runtime{"XDG_RUNTIME_DIR", (t / "run").string()};
    ScopedEnv data{"XDG_DATA_HOME", std::nullopt};
    ScopedEnv tovrin_home{"TOVRIN_HOME", std::nullopt};
    ScopedEnv bus{"DBUS_SESSION_BUS_ADDRESS", std::nullopt};
    std::optional<proc::Child> session;

    void SetUp() override {
        fs::create_directories(t / "home");
        fs::create_directories(t / "run");
        fs::permissions(t / "run", fs::perms::owner_all);
        proc::Command cmd;
        cmd.program = test_world::fake("keyring-session").string();
        proc::SpawnOptions so;
        so.in = proc::Stdio::Pipe;
        so.err = proc::Stdio::Null;
        auto spawned = proc::Child::spawn(cmd, so);
        ASSERT_TRUE(spawned) << spawned.error();
        session.emplace(std::move(spawned).value());
        std::string address = read_line(session->out_fd(), 30s);
        ASSERT_TRUE(starts_with(address, "unix:")) << "no session bus: '" << address << "'";
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    }

    void TearDown() override {
        if (!session) return;
        // Closing its input ends the session: the bus goes, and the keyring daemon with it.
        session->close_in();
        tovrin::test::eventually([&] { return session->try_wait().ok() && session->reaped(); }, 20s);
    }

    static std::string read_line(int fd, std::chrono::milliseconds limit) {
        std::string line;
        auto until = std::chrono::steady_clock::now() + limit;
        char c;
        while (std::chrono::steady_clock::now() < until) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            if (::read(fd, &c, 1) != 1 || c == '\n') break;
            line.push_back(c);
        }
        return line;
    }

    fs::path marker() const { return t / "home" / ".tovrin" / "providers-active"; }
};

TEST_F(SecretService, SavingAKeyShowsItMaskedAndStoresTheRecord) {
    const std::string key = "sk-ant-api03-0123456789abcdefghijklmWXYZ";
    ASSERT_EQ(key.size(), 40u);
    auto s = save_provider("anthropic", {{"key", key}}, true);
    ASSERT_TRUE(s) << s.error();
    EXPECT_EQ(dump_compact((*s)["providers"][0]), "{\"id\":\"anthropic\",\"saved\":true,\"fields\":{\"key\":\"" +
                                                      kBullets + "WXYZ\"}}");
    EXPECT_EQ(dump_compact((*s)["active"]), R"({"claude":"anthropic","codex":"subscription"})");
    EXPECT_EQ(dump_compact(*s).find(key), std::string::npos);
    EXPECT_TRUE(fs::exists(marker()));

    auto item = secret_tool_lookup("tovrin.providers");
    EXPECT_EQ(item.code, 0);
    EXPECT_EQ(item.out, "{\"version\":1,\"active\":{\"claude\":\"anthropic\"},\"entries\":{\"anthropic\":{\"key\":\"" +
                            key + "\"}}}");

    auto listed = providers_status();
    ASSERT_TRUE(listed);
    EXPECT_EQ(dump_compact(*listed), dump_compact(*s));
    EXPECT_EQ(*active_provider("claude"), "anthropic");
    EXPECT_EQ(*active_provider("codex"), std::nullopt);

    auto run = run_provider(AgentKind::claude);
    ASSERT_TRUE(run && run->has_value());
    EXPECT_EQ((*run)->secrets, std::vector<std::string>{key});
}

TEST_F(SecretService, RemovingTheLastPresetDeletesTheItemAndTheMarker) {
    ASSERT_TRUE(save_provider("openai", {{"key", "sk-openai-000000000000"}}, true));
    ASSERT_TRUE(save_provider("vertex", {{"projectId", "p"}, {"region", "r"}}, false));
    ASSERT_TRUE(fs::exists(marker()));
    auto s = remove_provider("openai");
    ASSERT_TRUE(s) << s.error();
    EXPECT_FALSE(fs::exists(marker()));
    EXPECT_EQ(secret_tool_lookup("tovrin.providers").code, 0);
    s = remove_provider("vertex");
    ASSERT_TRUE(s) << s.error();
    auto item = secret_tool_lookup("tovrin.providers");
    EXPECT_NE(item.code, 0);
    EXPECT_EQ(item.out, "");
    EXPECT_FALSE(fs::exists(marker()));
    // Nothing saved is not an error.
    EXPECT_TRUE(providers_status());
    EXPECT_TRUE(remove_provider("vertex"));
}

TEST_F(SecretService, NamedSecretsRoundTrip) {
    EXPECT_EQ(*get_secret("app.value"), std::nullopt);
    ASSERT_TRUE(set_secret("app.value", std::string("line one\nline two \u00e9")));
    EXPECT_EQ(*get_secret("app.value"), "line one\nline two \u00e9");
    ASSERT_TRUE(set_secret("app.value", std::string("replaced")));
    EXPECT_EQ(*get_secret("app.value"), "replaced");
    EXPECT_EQ(secret_tool_lookup("app.value").out, "replaced");
    ASSERT_TRUE(set_secret("app.value", std::string("")));
    EXPECT_EQ(*get_secret("app.value"), "");
    ASSERT_TRUE(set_secret("app.value", std::nullopt));
    EXPECT_EQ(*get_secret("app.value"), std::nullopt);
    EXPECT_TRUE(set_secret("never-set", std::nullopt));

    const std::string hundred(100, 'n');
    ASSERT_TRUE(set_secret(hundred, std::string("h")));
    EXPECT_EQ(*get_secret(hundred), "h");
    for (const std::string& name : {std::string("a-b_c.d"), std::string("X9")}) {
        ASSERT_TRUE(set_secret(name, name)) << name;
        EXPECT_EQ(*get_secret(name), name);
    }
}

TEST_F(SecretService, TheProviderStoreIsNoNamedSecret) {
    ASSERT_TRUE(save_provider("openrouter", {{"key", "sk-or-v1-123456789012"}}, false));
    const auto before = secret_tool_lookup("tovrin.providers").out;
    EXPECT_EQ(get_secret("tovrin.providers").error(), "not a valid secret name");
    EXPECT_EQ(set_secret("tovrin.providers", std::string("{}")).error(), "not a valid secret name");
    EXPECT_EQ(set_secret("tovrin.providers", std::nullopt).error(), "not a valid secret name");
    EXPECT_EQ(secret_tool_lookup("tovrin.providers").out, before);
}

TEST(SecretNames, TheNameRule) {
    // No secret store is reached for a name that is refused.
    ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    for (const std::string& name : {std::string(), std::string(101, 'n'), std::string("a b"), std::string("a/b"),
                                   std::string("caf\u00e9"), std::string("tab\t")}) {
        EXPECT_FALSE(valid_secret_name(name)) << name;
        EXPECT_EQ(get_secret(name).error(), "not a valid secret name") << name;
        EXPECT_EQ(set_secret(name, std::string("v")).error(), "not a valid secret name") << name;
    }
    for (const std::string& name : {std::string(100, 'n'), std::string("app.value"), std::string("a-b_c.d"),
                                   std::string("X9"), std::string("tovrin.providers")})
        EXPECT_TRUE(valid_secret_name(name)) << name;
}

TEST(UnreachableSecretService, GivesTheKeychainErrorTexts) {
    TempDir t;
    ScopedEnv home("HOME", (t / "home").string());
    ScopedEnv tovrin_home("TOVRIN_HOME", std::nullopt);
    ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    const std::string why = "Could not connect: No such file or directory";
    const std::string read_failure = "could not read your saved keys from the keychain: " + why;

    EXPECT_EQ(providers_status().error(), read_failure);
    EXPECT_EQ(save_provider("anthropic", {{"key", "k"}}, true).error(), read_failure);
    EXPECT_EQ(use_provider("claude", "subscription").error(), read_failure);
    EXPECT_EQ(remove_provider("anthropic").error(), read_failure);
    EXPECT_EQ(active_provider("codex").error(), read_failure);
    EXPECT_EQ(check_provider("anthropic").error(), read_failure);
    EXPECT_EQ(get_secret("app.value").error(), why);
    EXPECT_EQ(set_secret("app.value", std::string("v")).error(), why);
    EXPECT_EQ(set_secret("app.value", std::nullopt).error(), why);
    // Nothing was written in clear anywhere.
    EXPECT_FALSE(fs::exists(t / "home" / ".tovrin"));

    Keychain k;
    EXPECT_EQ(k.write(std::string("{}")).error(), "could not save to the keychain: " + why);
    EXPECT_EQ(k.write(std::nullopt).error(), "could not remove the key from the keychain: " + why);

    // A run starts on the sign-in unless the marker says a provider is in use.
    auto run = run_provider(AgentKind::claude);
    ASSERT_TRUE(run);
    EXPECT_FALSE(run->has_value());
    tovrin::test::write_file(t / "home" / ".tovrin" / "providers-active", "");
    EXPECT_EQ(run_provider(AgentKind::claude).error(), read_failure);
}

}  // namespace
}  // namespace tovrin::agents
