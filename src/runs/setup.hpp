// What agent runs take from the rest of the application, gathered in one place so start-up
// can wire the real pieces and tests can shorten the timers:
//  - the provider lookup and the start check of agent setup (defaults: the agents module's);
//  - the MCP servers of a run and the browser for the checker. STAND-INS: agent setup builds
//    the full forms (browser server, installed browser builds); until then these give the
//    application's own server and a browser named by TOVRIN_CHROME or found in the usual
//    system places. Start-up swaps them through `configure`.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "agents/provider_run.hpp"
#include "core/result.hpp"
#include "model/run.hpp"

namespace tovrin::runs {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// One MCP server of a run.
struct RunServer {
    std::string name;
    std::string command;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;  // walked in ascending order of name
};

using ProviderLookup = std::function<Result<std::optional<agents::RunProvider>>(model::AgentKind)>;
using StartBlocker = std::function<std::optional<std::string>(model::AgentKind, bool has_provider)>;
using ServerList = std::function<std::vector<RunServer>(const std::string& root)>;
using ChromeLookup = std::function<std::optional<fs::path>()>;

struct Setup {
    ProviderLookup provider;
    StartBlocker start_blocker;
    ServerList mcp_servers;
    ChromeLookup machine_chrome;
};

// Fixed timers of runs, shortened by tests.
struct Timings {
    std::chrono::milliseconds watchdog = 90s;       // a silent Claude run is killed after this
    std::chrono::milliseconds stop_step = 1s;       // Claude stop: close, TERM after one step, KILL after two
    std::chrono::milliseconds codex_kill = 2s;      // Codex stop: TERM, then KILL after this
    std::chrono::milliseconds check_limit = 480s;   // the design check's wall-clock limit
};

// The pieces in force (the defaults until `configure` replaces them). A member left empty in
// the argument keeps its default.
Setup setup();
void configure(Setup s);

Timings timings();
void set_timings(Timings t);

// STAND-IN. The application's MCP server for a run in `root`: TOVRIN_BIN when set and not
// empty, else the orchestrator beside the application, else "tovrin" on the child search
// path, launched with "mcp", "--root" and the root. No browser server.
std::vector<RunServer> default_mcp_servers(const std::string& root);

// Claude Code's "--mcp-config" text (nothing for no server) and "--allowedTools" list.
std::optional<std::string> claude_mcp_config(const std::vector<RunServer>& servers);
std::optional<std::string> claude_allowed_tools(const std::vector<RunServer>& servers);

// STAND-IN. A Chrome or Chromium on this machine: TOVRIN_CHROME when set and not empty (only
// when it is a regular file, with no further search), else the first of the usual places.
std::optional<fs::path> default_machine_chrome();

}  // namespace tovrin::runs
