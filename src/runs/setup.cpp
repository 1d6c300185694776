#include "runs/setup.hpp"

#include "agents/child.hpp"
#include "core/lock.hpp"
#include "core/text.hpp"
#include "runs/orch.hpp"

namespace tovrin::runs {

namespace {

Setup defaults() {
    Setup s;
    s.provider = [](model::AgentKind k) { return agents::run_provider(k); };
    s.start_blocker = [](model::AgentKind k, bool has_provider) { return agents::start_blocker(k, has_provider); };
    s.mcp_servers = default_mcp_servers;
    s.machine_chrome = default_machine_chrome;
    return s;
}

Guarded<Setup>& setup_slot() {
    static Guarded<Setup> slot(defaults());
    return slot;
}

Guarded<Timings>& timings_slot() {
    static Guarded<Timings> slot;
    return slot;
}

bool is_file(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

}  // namespace

Setup setup() {
    return setup_slot().with([](const Setup& s) { return s; });
}

void configure(Setup s) {
    setup_slot().with([&](Setup& cur) {
        if (s.provider) cur.provider = std::move(s.provider);
        if (s.start_blocker) cur.start_blocker = std::move(s.start_blocker);
        if (s.mcp_servers) cur.mcp_servers = std::move(s.mcp_servers);
        if (s.machine_chrome) cur.machine_chrome = std::move(s.machine_chrome);
    });
}

Timings timings() {
    return timings_slot().with([](const Timings& t) { return t; });
}

void set_timings(Timings t) {
    timings_slot().with([&](Timings& cur) { cur = t; });
}

std::vector<RunServer> default_mcp_servers(const std::string& root) {
    std::optional<std::string> program = env_nonempty("TOVRIN_BIN");
    if (!program)
        if (auto orch = orch_program()) program = utf8_lossy(orch->string());
    if (!program)
        if (auto found = agents::find_in(agents::child_path_dirs(), "tovrin"))
            program = utf8_lossy(found->string());
    if (!program) return {};
    return {RunServer{"tovrin", *program, {"mcp", "--root", root}, {}}};
}

std::optional<std::string> claude_mcp_config(const std::vector<RunServer>& servers) {
    if (servers.empty()) return std::nullopt;
    Json all = Json::object();
    for (const auto& s : servers) {
        Json one = Json::object();
        one["command"] = utf8_lossy(s.command);
        Json args = Json::array();
        for (const auto& a : s.args) args.push_back(utf8_lossy(a));
        one["args"] = std::move(args);
        if (!s.env.empty()) {
            Json env = Json::object();
            for (const auto& [k, v] : s.env) env[utf8_lossy(k)] = utf8_lossy(v);
            one["env"] = std::move(env);
        }
        all[utf8_lossy(s.name)] = std::move(one);
    }
    Json outer = Json::object();
    outer["mcpServers"] = std::move(all);
    return dump_compact(outer);
}

std::optional<std::string> claude_allowed_tools(const std::vector<RunServer>& servers) {
    if (servers.empty()) return std::nullopt;
    std::vector<std::string> names;
    for (const auto& s : servers) names.push_back("mcp__" + s.name);
    return join(names, ",");
}

std::optional<fs::path> default_machine_chrome() {
    if (auto named = env_nonempty("TOVRIN_CHROME")) {
        if (is_file(*named)) return fs::path(*named);
        return std::nullopt;
    }
    for (const char* p : {"/usr/bin/chromium", "/usr/bin/chromium-browser", "/usr/bin/google-chrome",
                          "/usr/bin/google-chrome-stable", "/opt/google/chrome/chrome"})
        if (is_file(p)) return fs::path(p);
    return std::nullopt;
}

}  // namespace tovrin::runs
