// Connecting coding agents to the application: the design skills (a plugin for Claude Code and
// Codex, skills for Gemini CLI), the application's MCP server and the browser MCP server go into
// the agent's own configuration through its command line (claude, codex, gemini), into Cursor's
// ~/.cursor/mcp.json, or are handed to the person for any other agent. Also the status of each
// agent, and the small readers of program output the connection decides on.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "agents/browser.hpp"
#include "agents/launch.hpp"
#include "agents/run_program.hpp"
#include "core/json.hpp"
#include "core/result.hpp"

namespace tovrin::agents {

namespace fs = std::filesystem;

// What one connection collects while it runs.
struct Draft {
    std::vector<std::string> wrote;  // shown lines of steps that exited 0, and "wrote ..." lines
    std::vector<std::string> warnings;
    bool skills = false;
};

struct BrowserOut {
    std::string name;
    std::string command;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
};

// The server entries in the form an MCP client takes them, for setting up by hand.
struct Entry {
    std::string name;
    std::string command;
    std::vector<std::string> args;
    std::string json;  // {"mcpServers": ...} pretty-printed, no final newline
    std::optional<BrowserOut> browser;
};

struct ConnectResult {
    std::string agent;   // "claude-code", "codex", "gemini", "cursor" or "other"
    std::string status;  // "connected", "missing", "failed" or "manual"
    bool skills = false;
    std::vector<std::string> wrote;
    std::string message;
    std::vector<std::string> warnings;
    std::string browser;  // "off", "no-chrome" or "added"
    Entry entry;
};
OJson to_json(const ConnectResult& r);

// One row of connect_status.
struct AgentState {
    std::string agent;  // "claude-code", "codex", "cursor" or "gemini"
    bool installed = false;
    bool connected = false;
};
OJson to_json(const AgentState& s);
OJson to_json(const std::vector<AgentState>& rows);

using Runner = std::function<Out(const std::string& program, const std::vector<std::string>& args)>;

// The context every connection command runs in, built afresh for each call.
struct Ctx {
    fs::path home;
    fs::path kit;
    fs::path plugin_dir;  // <home>/.tovrin/agent-plugin
    Launch launch;        // the application's MCP server for this connection
    BrowserSetting browser;
    Runner run;           // run_program
    bool has_npx = false;

    // Runs a program whose outcome the caller may ignore.
    Out call(const std::string& program, const std::vector<std::string>& words) const;
    // Runs a program; on exit code 0 its shown command line goes into `wrote`.
    Out step(std::vector<std::string>& wrote, const std::string& program, const std::vector<std::string>& args) const;
    // Warns when npx is missing; otherwise fetches the browser server package when it is added.
    void note_node(Draft& draft) const;
    ConnectResult finish(const std::string& agent, const std::string& status, const std::string& message,
                         const Draft& draft) const;
};

// Builds the context: the kit (else "cannot find the Tovrin kit ..."), the home folder, the
// project folder when given (project_root), the browser setting, the launch line and whether
// npx is on the child search path.
Result<Ctx> make_ctx(const std::optional<std::string>& root);

// npx -y <package>@<version> <subcommand...> --root <root, or ".">.
Launch launch_for(const std::optional<std::string>& root);
// The MCP server object written into agents' configuration: `name` for the launch line, and
// "tovrin-browser" with its environment when a browser entry is given.
Json servers(const std::string& name, const Launch& launch, const std::optional<BrowserEntry>& browser);

// Standard output, a line feed and standard error, trimmed at both ends.
std::string text(const Out& out);
// The first non-blank line of text(out), or "exit <code>".
std::string first(const Out& out);
// text(out) mentions "already" in any letter case.
bool already(const Out& out);
// A command line for the person to read; arguments with white space, quotes or "$" are quoted.
std::string shown(const std::string& program, const std::vector<std::string>& args);
// Some line of `text` has `name` as its first word.
bool has_server(const std::string& text, const std::string& name);
// A missing or blank file is an empty object; content that is not a JSON object (or cannot be
// read) is none.
std::optional<Json> read_json_object(const fs::path& path);
// For each variable in name order: flag, NAME=VALUE.
std::vector<std::string> env_flags(const std::string& flag, const std::map<std::string, std::string>& env);

// The per-agent procedures; an agent name not served is an error.
Result<ConnectResult> connect(const std::string& agent, const Ctx& ctx);
// Installed and connected, for claude-code, codex, cursor and gemini in this order.
std::vector<AgentState> status(const Ctx& ctx);

// The commands.
Result<ConnectResult> connect_agent(const std::string& agent, const std::optional<std::string>& root);
Result<std::vector<AgentState>> connect_status();

}  // namespace tovrin::agents
