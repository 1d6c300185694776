// Which agent programs are installed (the agents list) and a closer look at one of them
// (version, sign-in and MCP listing probes, handed back raw).
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "agents/child.hpp"
#include "agents/kind.hpp"

namespace tovrin::agents {

// The warning every row carries when the kit's run plugin folder is missing.
inline constexpr const char* kHarnessMissing =
    "The design harness is missing from this copy of Tovrin, so runs start without its skills. "
    "Download the app again.";

// Where the kit's run plugin folder is, or nothing. The agent runs install the real lookup at
// start-up; until then there is none.
using RunPluginLookup = std::function<std::optional<std::filesystem::path>()>;
void set_run_plugin_lookup(RunPluginLookup lookup);

// The model choices of a kind: Claude's fixed three, Codex's cached list, none for Gemini.
std::vector<ModelOption> models(AgentKind kind);

// The list row of one kind, or nothing when its program is not in `folders`.
std::optional<AgentCli> agent_row(AgentKind kind, const std::vector<std::string>& folders);

// The installed agents in the order claude, codex, gemini.
std::vector<AgentCli> collect();

struct AgentProbe {
    AgentKind kind = AgentKind::claude;
    std::optional<std::string> bin;
    std::optional<ProbeOut> version;
    std::optional<ProbeOut> sign_in;
    std::optional<ProbeOut> mcp;
};

// The version probe when `version`, the sign-in probe (claude, codex) always, the MCP listing
// when `mcp` (claude, codex); all null when the program is not found.
AgentProbe collect_probe(AgentKind kind, bool version, bool mcp);

}  // namespace tovrin::agents

namespace tovrin {
template <>
struct JsonCodec<agents::AgentProbe> {
    static OJson write(const agents::AgentProbe& p);
};
}  // namespace tovrin
