/*
 * Finds an agent's program on the child search path and, before a run, asks that program whether
 * it is signed in. The checks in start_blocker go from cheap to costly: the kind, then resolve,
 * then a probe given ten seconds. A blocker is a sentence for the person to read, and a probe
 * result that is unclear does not block.
 */
#include "agents/child.hpp"

#include "core/text.hpp"

namespace tovrin::agents {

using namespace std::chrono_literals;

std::optional<fs::path> resolve(AgentKind kind) {
    return find_in(child_path_dirs(), program_name(kind));
}

std::optional<std::string> start_blocker(AgentKind kind, bool has_provider) {
    if (kind == AgentKind::gemini) return "Gemini runs are not available yet. Choose Claude Code or Codex.";
    const bool claude = kind == AgentKind::claude;
    const std::string not_installed =
        claude ? "Claude Code is not installed. Install it, then open Terminal and run claude once to sign in."
               : "Codex is not installed. Install it, then open Terminal and run codex login.";
    const std::string signed_out = claude ? "Claude Code is not signed in. Open Terminal and run claude once."
                                          : "Codex is not signed in. Open Terminal and run codex login.";
    auto bin = resolve(kind);
    if (!bin) return not_installed;
    if (has_provider) return std::nullopt;
    auto p = probe(*bin, claude ? std::vector<std::string>{"auth", "status"}
                                : std::vector<std::string>{"login", "status"},
                   10s);
    // The program can be gone by now although resolve found it, for example when it was removed in
    // between.
    if (p.not_found) return not_installed;
    if (claude) {
        // Only a definite "signed out" blocks: anything unreadable lets the run start.
        auto v = parse_json(p.out);
        if (v && v->is_object()) {
            auto it = v->find("loggedIn");
            if (it != v->end() && it->is_boolean() && !it->get<bool>()) return signed_out;
        }
        return std::nullopt;
    }
    // Searched in lower case, so "Not logged in" blocks too.
    if (to_lower_ascii(p.out).find("not logged in") != std::string::npos) return signed_out;
    return std::nullopt;
}

}  // namespace tovrin::agents
