// The agent programs the application knows (the shared records), and their program names.
#pragma once

#include <string>

#include "model/run.hpp"

namespace tovrin::agents {

using model::AgentCli;
using model::AgentKind;
using model::ModelOption;

// Every kind, in the order lists walk them.
inline constexpr AgentKind kAllKinds[] = {AgentKind::claude, AgentKind::codex, AgentKind::gemini};

// "claude", "codex", "gemini": the program's name, the same as the kind's JSON word.
inline std::string program_name(AgentKind k) { return std::string(model::enum_name(k)); }

}  // namespace tovrin::agents
