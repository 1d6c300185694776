// The MCP servers every Claude Code run and Codex turn gets on its command line: the
// application's own server and the agents' browser server, and the two forms Claude Code takes
// them in (--mcp-config JSON and --allowedTools).
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tovrin::agents {

namespace fs = std::filesystem;

struct RunServer {
    std::string name;  // "tovrin" for the application's server
    std::string command;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;  // empty for the application's server
};

// The program of the application's MCP server: TOVRIN_BIN when set and not empty (used as it
// is), else tovrin-orch in `exe_folder` when it is a file, else "tovrin" on the child search path.
std::optional<std::string> app_server_program(const std::optional<fs::path>& exe_folder);

// The servers of a run in the project folder `root`: the application's server
// ("tovrin" mcp --root <root>) when its program is found, then the browser server when the
// browser setting adds one. Never fails; the list may be empty.
std::vector<RunServer> run_mcp_servers(const fs::path& root);

// {"mcpServers":{...}} as compact JSON, servers by name (a later one of the same name wins);
// nothing for an empty list.
std::optional<std::string> claude_mcp_config(const std::vector<RunServer>& servers);
// "mcp__<name>" for each server, joined by ","; nothing for an empty list.
std::optional<std::string> claude_allowed_tools(const std::vector<RunServer>& servers);

}  // namespace tovrin::agents
