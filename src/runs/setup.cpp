#include "runs/setup.hpp"

#include "agents/browser.hpp"
#include "agents/child.hpp"
#include "core/lock.hpp"

namespace tovrin::runs {

namespace {

Setup defaults() {
    Setup s;
    s.provider = [](model::AgentKind k) { return agents::run_provider(k); };
    s.start_blocker = [](model::AgentKind k, bool has_provider) { return agents::start_blocker(k, has_provider); };
    s.mcp_servers = [](const std::string& root) { return agents::run_mcp_servers(root); };
    s.machine_chrome = [] { return agents::machine_chrome(); };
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

}  // namespace tovrin::runs
