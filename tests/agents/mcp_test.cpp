#include "agents/mcp.hpp"

#include <gtest/gtest.h>

#include "connect_world.hpp"

namespace tovrin::agents {
namespace {

using connect_test::World;
using test::ScopedEnv;
using Words = std::vector<std::string>;

Words browser_args(const World& w, const std::string& root) {
    return {"-y", "chrome-devtools-mcp@1.12.0", "--isolated", "--headless", "--no-usage-statistics",
            "--no-performance-crux", "--redact-network-headers", "--viewport", "1440x900", "--executablePath",
            w.chrome.string(), "--workspace", root};
}

TEST(RunMcpServers, TheApplicationsServerThenTheBrowser) {
    World w;
    ScopedEnv bin("TOVRIN_BIN", "/opt/tovrin/not-checked");
    const std::string root = (w.t / "a \"quoted\" \\ folder").string();

    auto servers = run_mcp_servers(root);
    ASSERT_EQ(servers.size(), 2u);
    EXPECT_EQ(servers[0].name, "tovrin");
    EXPECT_EQ(servers[0].command, "/opt/tovrin/not-checked");
    EXPECT_EQ(servers[0].args, (Words{"mcp", "--root", root}));
    EXPECT_TRUE(servers[0].env.empty());
    EXPECT_EQ(servers[1].name, "tovrin-browser");
    EXPECT_EQ(servers[1].args, browser_args(w, root));

    Json expected = {{"mcpServers",
                      {{"tovrin", {{"args", {"mcp", "--root", root}}, {"command", "/opt/tovrin/not-checked"}}},
                       {"tovrin-browser",
                        {{"args", browser_args(w, root)},
                         {"command", "npx"},
                         {"env", {{"CHROME_DEVTOOLS_MCP_NO_UPDATE_CHECKS", "1"}}}}}}}};
    auto config = claude_mcp_config(servers);
    ASSERT_TRUE(config);
    EXPECT_EQ(*config, expected.dump());
    EXPECT_NE(config->find(R"(a \"quoted\" \\ folder)"), std::string::npos);
    EXPECT_EQ(claude_allowed_tools(servers), "mcp__tovrin,mcp__tovrin-browser");
}

TEST(RunMcpServers, NothingFoundGivesNoOptions) {
    World w;
    ScopedEnv bin("TOVRIN_BIN", "");  // empty counts as unset
    ScopedEnv off("TOVRIN_BROWSER", "off");
    auto servers = run_mcp_servers(w.project);
    EXPECT_TRUE(servers.empty());
    EXPECT_EQ(claude_mcp_config(servers), std::nullopt);
    EXPECT_EQ(claude_allowed_tools(servers), std::nullopt);
}

TEST(RunMcpServers, BrowserOnlyAndNoHome) {
    World w;
    auto servers = run_mcp_servers(w.project);
    ASSERT_EQ(servers.size(), 1u);
    EXPECT_EQ(claude_allowed_tools(servers), "mcp__tovrin-browser");

    ScopedEnv no_home("HOME", std::nullopt);
    EXPECT_TRUE(run_mcp_servers(w.project).empty());
}

TEST(RunMcpServers, ServerProgramOrder) {
    World w;
    const fs::path beside = w.t / "app";
    test::write_file(beside / "tovrin-orch", "");
    test::write_script(w.bin / "tovrin", "#!/bin/sh\n");

    EXPECT_EQ(app_server_program(beside), (beside / "tovrin-orch").string());
    EXPECT_EQ(app_server_program(w.t / "elsewhere"), (w.bin / "tovrin").string());
    EXPECT_EQ(app_server_program(std::nullopt), (w.bin / "tovrin").string());
    {
        ScopedEnv bin("TOVRIN_BIN", "custom");
        EXPECT_EQ(app_server_program(beside), "custom");
    }
    fs::remove(w.bin / "tovrin");
    EXPECT_EQ(app_server_program(w.t / "elsewhere"), std::nullopt);
}

TEST(ClaudeMcpConfig, LaterServerOfTheSameNameWinsAndEnvOnlyWhenSet) {
    std::vector<RunServer> servers = {{"b", "one", {"1"}, {}}, {"a", "x", {}, {{"Z", "1"}, {"A", "2"}}}, {"b", "two", {}, {}}};
    EXPECT_EQ(claude_mcp_config(servers),
              R"({"mcpServers":{"a":{"args":[],"command":"x","env":{"A":"2","Z":"1"}},"b":{"args":[],"command":"two"}}})");
    EXPECT_EQ(claude_allowed_tools(servers), "mcp__b,mcp__a,mcp__b");
}

}  // namespace
}  // namespace tovrin::agents
