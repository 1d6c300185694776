// The agents' programs on the child search path, and whether a run of one can start.
#pragma once

#include <optional>
#include <string>

#include "agents/kind.hpp"
#include "core/child_env.hpp"

namespace tovrin::agents {

// The agent's program ("claude", "codex", "gemini") on the child search path.
std::optional<fs::path> resolve(AgentKind kind);

// Why a run of this agent cannot start, or nothing when it can. `has_provider`: the run uses a
// saved model provider, so the agent's own sign-in is not asked about.
std::optional<std::string> start_blocker(AgentKind kind, bool has_provider);

}  // namespace tovrin::agents
