// The agent programs the application knows, and the rows of the agents list.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"

namespace tovrin::agents {

enum class AgentKind { Claude, Codex, Gemini };

// Every kind, in the order lists walk them.
inline constexpr AgentKind kAllKinds[] = {AgentKind::Claude, AgentKind::Codex, AgentKind::Gemini};

// "claude", "codex", "gemini": the JSON word and the program's name alike.
std::string_view kind_name(AgentKind k);
std::optional<AgentKind> kind_from(std::string_view word);

struct ModelOption {
    std::string id;
    std::string label;
};

// One installed agent program as the agents list shows it.
struct AgentCli {
    AgentKind kind = AgentKind::Claude;
    std::string bin;
    std::string version;
    std::vector<ModelOption> models;
    std::optional<std::string> harness;  // left out of the JSON when absent
};

}  // namespace tovrin::agents

namespace tovrin {

template <>
struct JsonCodec<agents::AgentKind> {
    static Result<agents::AgentKind> read(const Json& v);
    static OJson write(agents::AgentKind k) { return std::string(agents::kind_name(k)); }
};
template <>
struct JsonCodec<agents::ModelOption> {
    static OJson write(const agents::ModelOption& m);
};
template <>
struct JsonCodec<agents::AgentCli> {
    static OJson write(const agents::AgentCli& a);
};

}  // namespace tovrin
