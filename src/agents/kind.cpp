/*
 * Translates agent kinds to and from their words and turns the agent records into JSON. kind_name
 * holds the mapping; kind_from searches it backwards, and the JSON reader and writer both rely on
 * these two, so a word written here reads back as the same kind.
 */
#include "agents/kind.hpp"

#include "core/text.hpp"

namespace tovrin::agents {

std::string_view kind_name(AgentKind k) {
    switch (k) {
        case AgentKind::Claude: return "claude";
        case AgentKind::Codex: return "codex";
        case AgentKind::Gemini: return "gemini";
    }
    return "claude";
}

std::optional<AgentKind> kind_from(std::string_view word) {
    // The words are compared exactly, so "Claude" matches nothing.
    for (AgentKind k : kAllKinds)
        if (kind_name(k) == word) return k;
    return std::nullopt;
}

}  // namespace tovrin::agents

namespace tovrin {

Result<agents::AgentKind> JsonCodec<agents::AgentKind>::read(const Json& v) {
    if (!v.is_string()) return invalid_type(v, "a string");
    const auto& s = v.get_ref<const std::string&>();
    if (auto k = agents::kind_from(s)) return *k;
    // The words are spelled out here, so a new kind needs this text changed as well as kind_name.
    return fail("unknown variant `" + s + "`, expected one of `claude`, `codex`, `gemini`");
}

OJson JsonCodec<agents::ModelOption>::write(const agents::ModelOption& m) {
    OJson o = OJson::object();
    o["id"] = m.id;
    o["label"] = m.label;
    return o;
}

OJson JsonCodec<agents::AgentCli>::write(const agents::AgentCli& a) {
    OJson o = OJson::object();
    o["kind"] = std::string(agents::kind_name(a.kind));
    o["bin"] = a.bin;
    o["version"] = a.version;
    o["models"] = to_json(a.models);
    // Left out when unset, not written as null.
    if (a.harness) o["harness"] = *a.harness;
    return o;
}

}  // namespace tovrin
