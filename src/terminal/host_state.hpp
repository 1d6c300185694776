// The state one terminal host and its copies share, for the terminal module's own sources:
// the sessions, approvals and inboxes, and the per-node locks and start claims.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/lock.hpp"
#include "terminal/approvals.hpp"
#include "terminal/host.hpp"
#include "terminal/inbox.hpp"
#include "terminal/sessions.hpp"

namespace tovrin::terminal {

// `.tovrin/terminal` of the project when it passes the canvas containment rule.
Result<fs::path> terminal_folder(const std::string& root);

struct Inner {
    Inner(std::string sh, std::vector<std::pair<std::string, std::string>> e, Emit em, HostConfig c)
        : shell(std::move(sh)), env(std::move(e)), config(std::move(c)), emit(std::move(em)),
          approvals(emit, config.approval_timeout) {}

    std::string shell;
    std::vector<std::pair<std::string, std::string>> env;
    HostConfig config;
    Emit emit;

    Sessions sessions;
    Approvals approvals;
    Inbox inbox;
    Guarded<std::map<Key, std::shared_ptr<std::mutex>>> node_locks;
    Guarded<std::set<Key>> claims;  // nodes being started (NodeClaim)
    std::atomic<bool> shutting_down{false};
};

}  // namespace tovrin::terminal
