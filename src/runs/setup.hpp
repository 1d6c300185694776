// What agent runs take from outside the runs module, fixed when the runs object is made: the
// pieces of agent setup (the provider lookup, the start check, the MCP servers of a run and the
// browser for the checker), the fixed timers and the kit folder. Tests put their own pieces in
// (a provider without the keychain) and shorten the timers; the defaults are the agents module's.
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

// The agents module's pieces.
Setup default_setup();

// Fixed timers of runs, shortened by tests.
struct Timings {
    std::chrono::milliseconds watchdog = 90s;      // a silent Claude run is killed after this
    std::chrono::milliseconds stop_step = 1s;      // Claude stop: close, TERM after one step, KILL after two
    std::chrono::milliseconds codex_kill = 2s;     // Codex stop: TERM, then KILL after this
    std::chrono::milliseconds check_limit = 480s;  // the design check's wall-clock limit
};

struct Settings {
    Setup setup;  // a member left empty is the agents module's
    Timings timings;
    std::optional<fs::path> kit;  // the kit folder; nothing when none was found
};

// `s` with every empty member of its setup filled from default_setup().
Settings completed(Settings s);

}  // namespace tovrin::runs
