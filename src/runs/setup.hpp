// What agent runs take from agent setup, gathered in one place so tests can put their own
// pieces in (a provider without the keychain) and shorten the timers: the provider lookup, the
// start check, the MCP servers of a run and the browser for the checker. The defaults are the
// agents module's.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "agents/mcp.hpp"
#include "agents/provider_run.hpp"
#include "core/result.hpp"
#include "model/run.hpp"

namespace tovrin::runs {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using agents::RunServer;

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
    std::chrono::milliseconds watchdog = 90s;      // a silent Claude run is killed after this
    std::chrono::milliseconds stop_step = 1s;      // Claude stop: close, TERM after one step, KILL after two
    std::chrono::milliseconds codex_kill = 2s;     // Codex stop: TERM, then KILL after this
    std::chrono::milliseconds check_limit = 480s;  // the design check's wall-clock limit
};

// The pieces in force (the agents module's until `configure` replaces them). A member left
// empty in the argument keeps what is in force.
Setup setup();
void configure(Setup s);

Timings timings();
void set_timings(Timings t);

}  // namespace tovrin::runs
