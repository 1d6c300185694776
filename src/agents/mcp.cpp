/*
 * Decides which MCP servers an agent run gets and renders them for Claude. run_mcp_servers builds
 * the list from the application's own server and the browser server; the two claude functions turn
 * such a list into the configuration JSON and the allowed tools, and should be given the same list
 * so that the names agree.
 */
#include "agents/mcp.hpp"

#include "agents/browser.hpp"
#include "agents/child.hpp"
#include "core/env.hpp"
#include "core/json.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"

namespace tovrin::agents {

std::optional<std::string> app_server_program(const std::optional<fs::path>& exe_folder) {
    // Taken as it is, with no test that the program exists.
    if (auto bin = env_nonempty("TOVRIN_BIN")) return bin;
    if (exe_folder) {
        fs::path orch = *exe_folder / "tovrin-orch";
        std::error_code ec;
        if (fs::is_regular_file(orch, ec)) return utf8_lossy(orch.native());
    }
    if (auto found = find_in(child_path_dirs(), "tovrin")) return utf8_lossy(found->native());
    return std::nullopt;
}

std::vector<RunServer> run_mcp_servers(const fs::path& root) {
    const std::string folder = utf8_lossy(root.native());
    std::optional<BrowserEntry> browser;
    if (auto home = home_dir()) {
        auto s = setting(where_at(*home), folder);
        // With another setting, or no home folder, the browser server is left out.
        if (s.kind == BrowserSetting::Kind::Added) browser = s.entry;
    }
    std::optional<fs::path> exe_folder;
    if (auto exe = executable_path()) exe_folder = exe->parent_path();

    std::vector<RunServer> out;
    // Without a program the entry is omitted, so the list can end up empty.
    if (auto program = app_server_program(exe_folder))
        out.push_back(RunServer{"tovrin", *program, {"mcp", "--root", folder}, {}});
    if (browser) out.push_back(RunServer{server_name(), browser->command, browser->args, browser->env});
    return out;
}

std::optional<std::string> claude_mcp_config(const std::vector<RunServer>& servers) {
    if (servers.empty()) return std::nullopt;
    Json all = Json::object();
    for (const auto& s : servers) {
        Json one = {{"command", s.command}, {"args", s.args}};
        if (!s.env.empty()) one["env"] = s.env;
        // Keyed by name: a second server of the same name would replace the first.
        all[s.name] = std::move(one);
    }
    return dump_compact(Json{{"mcpServers", std::move(all)}});
}

std::optional<std::string> claude_allowed_tools(const std::vector<RunServer>& servers) {
    if (servers.empty()) return std::nullopt;
    std::vector<std::string> tools;
    // Servers "tovrin" and "web" give "mcp__tovrin,mcp__web", which names whole servers, not
    // single tools.
    for (const auto& s : servers) tools.push_back("mcp__" + s.name);
    return join(tools, ",");
}

}  // namespace tovrin::agents
