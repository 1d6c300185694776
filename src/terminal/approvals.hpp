// The person's approvals of agent requests: the requests waiting for an answer, by project and
// request id, each with the reply its request waits on, and the terminals the person allowed
// once and for all. Every answer goes out as a "resolved" event before the request sees it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/lock.hpp"
#include "terminal/records.hpp"

namespace tovrin::terminal {

// The person's answer handed to a waiting request.
struct Decision {
    bool allow = false;
    bool remember = false;
    bool expired = false;
};

class Approvals {
public:
    Approvals(Emit emit, std::chrono::milliseconds timeout) : emit_(std::move(emit)), timeout_(timeout) {}

    // Shows the approval and blocks for up to the time-out; none when an approval with the
    // same project and request id is already pending.
    std::optional<Decision> ask(const std::string& root, TerminalApproval approval);
    // The person's answer; fails when nothing is pending under the id.
    Status resolve(const std::string& root, const std::string& request_id, bool allow, ApprovalScope scope);
    // Scope "once": true when exactly one project had an approval pending under this id.
    bool resolve_by_id(const std::string& request_id, bool allow);
    // What is pending in a project, oldest first.
    std::vector<TerminalApproval> pending(const std::string& root) const;
    // Declines every pending request to send to this terminal (it has ended).
    void decline_sends(const std::string& root, const std::string& terminal);
    // Answers every pending request as expired, in the order they were asked (shutdown).
    void expire_all();

    // Terminals the person allowed agents to send to without asking again.
    bool remembered(const std::string& root, const std::string& terminal) const;
    void remember(const std::string& root, const std::string& terminal);
    void forget(const std::string& root, const std::string& terminal);

private:
    // Ends `ask`'s wait: carries at most one Decision.
    class Reply {
    public:
        void send(Decision d);
        std::optional<Decision> wait_for(std::chrono::milliseconds timeout);

    private:
        std::mutex mu_;
        std::condition_variable cv_;
        std::optional<Decision> decision_;
    };

    struct Pending {
        TerminalApproval approval;
        std::string root;
        std::shared_ptr<Reply> reply;
        std::uint64_t seq = 0;  // registration order
    };

    void emit(const OJson& event) const;
    void answer(Pending p, bool allow, ApprovalScope scope) const;

    Emit emit_;
    std::chrono::milliseconds timeout_;
    mutable Guarded<std::map<Key, Pending>> pending_;  // keyed by (root, request id)
    mutable Guarded<std::set<Key>> allowed_;
    std::atomic<std::uint64_t> seq_{0};
};

}  // namespace tovrin::terminal
