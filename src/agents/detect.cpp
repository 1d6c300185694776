/*
 * Finds the installed agent programs and describes them. collect reads the search folders once and
 * asks agent_row for each kind, which gathers version, models and the harness warning.
 * collect_probe looks at one program and hands its raw probe results on for JSON. The run plugin
 * lookup is shared state behind a mutex, and rows carry the warning until it is set and finds a
 * folder.
 */
#include "agents/detect.hpp"

#include <mutex>

#include "agents/codex_models.hpp"
#include "core/text.hpp"

namespace tovrin::agents {

using namespace std::chrono_literals;

namespace {

std::mutex g_lookup_mu;
RunPluginLookup g_lookup;

// Copies the lookup under the lock and calls it outside, so a slow lookup does not block others.
// An unset one counts as no plugin.
bool has_run_plugin() {
    RunPluginLookup f;
    {
        std::lock_guard lk(g_lookup_mu);
        f = g_lookup;
    }
    return f && f().has_value();
}

// "1.2 \r\nmore" gives "1.2".
std::string first_line_trimmed(const std::string& text) {
    std::string_view line = text;
    auto nl = line.find('\n');
    if (nl != std::string_view::npos) line = line.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return std::string(trim(line));
}

}  // namespace

void set_run_plugin_lookup(RunPluginLookup lookup) {
    std::lock_guard lk(g_lookup_mu);
    g_lookup = std::move(lookup);
}

std::vector<ModelOption> models(AgentKind kind) {
    switch (kind) {
        case AgentKind::claude:
            return {{"opus", "Opus 5.5"}, {"sonnet", "Sonnet 5.5"}, {"haiku", "Haiku 5.5"}};
        case AgentKind::codex: {
            std::vector<ModelOption> out;
            for (auto& m : codex_models()) out.push_back({m.slug, m.label});
            return out;
        }
        case AgentKind::gemini: return {};
    }
    return {};
}

std::optional<AgentCli> agent_row(AgentKind kind, const std::vector<std::string>& folders) {
    auto bin = find_in(folders, program_name(kind));
    if (!bin) return std::nullopt;
    proc::Command cmd = child_command(bin->string(), {"--version"});
    without_host_session(cmd);
    AgentCli row;
    row.kind = kind;
    row.bin = utf8_lossy(bin->string());
    // If capture gives nothing within 3 seconds, the version stays unset and the program is still
    // listed.
    if (auto out = capture(cmd, 3s)) row.version = first_line_trimmed(*out);
    row.models = models(kind);
    if (!has_run_plugin()) row.harness = kHarnessMissing;
    return row;
}

std::vector<AgentCli> collect() {
    auto folders = child_path_dirs();
    std::vector<AgentCli> out;
    for (AgentKind k : kAllKinds)
        if (auto row = agent_row(k, folders)) out.push_back(std::move(*row));
    return out;
}

// Without the program only `kind` is set. Gemini has no sign-in or MCP probe. The MCP listing gets
// the longest limit, 40 seconds.
AgentProbe collect_probe(AgentKind kind, bool version, bool mcp) {
    AgentProbe p;
    p.kind = kind;
    auto bin = resolve(kind);
    if (!bin) return p;
    p.bin = utf8_lossy(bin->string());
    if (version) p.version = probe(*bin, {"--version"}, 15s);
    if (kind == AgentKind::claude) {
        p.sign_in = probe(*bin, {"auth", "status"}, 10s);
        if (mcp) p.mcp = probe(*bin, {"mcp", "list"}, 40s);
    } else if (kind == AgentKind::codex) {
        p.sign_in = probe(*bin, {"login", "status"}, 10s);
        if (mcp) p.mcp = probe(*bin, {"mcp", "list", "--json"}, 40s);
    }
    return p;
}

}  // namespace tovrin::agents

namespace tovrin {
OJson JsonCodec<agents::AgentProbe>::write(const agents::AgentProbe& p) {
    OJson o = OJson::object();
    o["kind"] = agents::program_name(p.kind);
    o["bin"] = to_json(p.bin);
    o["version"] = to_json(p.version);
    o["signIn"] = to_json(p.sign_in);
    o["mcp"] = to_json(p.mcp);
    return o;
}
}  // namespace tovrin
