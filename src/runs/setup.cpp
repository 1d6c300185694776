/*
 * Supplies the four lookups that runs call, either as a full set from the agents module or as
 * fillers for those a caller left empty.
 */
#include "runs/setup.hpp"

#include "agents/browser.hpp"
#include "agents/child.hpp"

namespace tovrin::runs {

Setup default_setup() {
    Setup s;
    s.provider = [](model::AgentKind k) { return agents::run_provider(k); };
    s.start_blocker = [](model::AgentKind k, bool has_provider) { return agents::start_blocker(k, has_provider); };
    s.mcp_servers = [](const std::string& root) { return agents::run_mcp_servers(root); };
    s.machine_chrome = [] { return agents::machine_chrome(); };
    return s;
}

// Each member is tested by itself: a caller that sets only `provider` keeps it and gets the other
// three defaults. Timers and kit pass through unchanged.
Settings completed(Settings s) {
    Setup d = default_setup();
    if (!s.setup.provider) s.setup.provider = std::move(d.provider);
    if (!s.setup.start_blocker) s.setup.start_blocker = std::move(d.start_blocker);
    if (!s.setup.mcp_servers) s.setup.mcp_servers = std::move(d.mcp_servers);
    if (!s.setup.machine_chrome) s.setup.machine_chrome = std::move(d.machine_chrome);
    return s;
}

}  // namespace tovrin::runs
