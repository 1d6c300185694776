/*
 * Blocks a requesting thread until its approval is answered, times out or is expired at shutdown.
 * `ask` puts an entry in the pending table, announces it and waits on a Reply; the answering
 * methods take entries out under the table's lock and send the answer after releasing it. Whoever
 * removes an entry is the one to answer it, which settles a race between a time-out and a click.
 * The remembered terminals are a separate set: a Decision only carries the wish to remember, and
 * the caller has to act on it.
 */
#include "terminal/approvals.hpp"

#include <algorithm>

#include "core/clock.hpp"

namespace tovrin::terminal {

using namespace std::chrono_literals;

// The first decision wins and later ones are ignored. The lock is released before the notify, so
// the woken thread need not wait for it.
void Approvals::Reply::send(Decision d) {
    {
        std::lock_guard lk(mu_);
        if (decision_) return;
        decision_ = d;
    }
    cv_.notify_all();
}

std::optional<Decision> Approvals::Reply::wait_for(std::chrono::milliseconds timeout) {
    std::unique_lock lk(mu_);
    // The predicate covers a decision sent before the wait began as well as spurious wake-ups.
    // After a time-out the result is still empty.
    cv_.wait_for(lk, timeout, [&] { return decision_.has_value(); });
    return decision_;
}

void Approvals::emit(const OJson& event) const {
    if (!emit_) return;
    try {
        emit_(event);
    } catch (...) {
        // A failure to reach the interface does not stop the operation.
    }
}

std::optional<Decision> Approvals::ask(const std::string& root, TerminalApproval approval) {
    std::int64_t now = std::max<std::int64_t>(now_ms(), 0);
    approval.at = iso_from_ms(now);
    approval.expires_at = iso_from_ms(now + timeout_.count());
    auto reply = std::make_shared<Reply>();
    Key key = key_of(root, approval.id);
    {
        auto t = pending_.lock();
        // The test and the insert share one lock, so two requests with the same key cannot both
        // register. The entry is in the table before the event goes out, so an answer prompted by
        // that event finds it.
        if (t->count(key)) return std::nullopt;
        t->emplace(key, Pending{approval, root, reply, seq_++});
    }
    emit(approval_event(root, approval));

    if (auto d = reply->wait_for(timeout_)) return d;
    // The erase count shows who won: 1 means nobody answered and this thread reports the expiry, 0
    // means another thread already took the entry and its decision may be a moment away.
    bool was_there = pending_.lock()->erase(key) > 0;
    const Decision expired{false, false, true};
    if (was_there) {
        emit(resolved_event(root, approval.id, false, ApprovalScope::Once));
        return expired;
    }
    // Whoever removed the entry answers it right after; wait for that answer.
    if (auto d = reply->wait_for(5s)) return d;
    return expired;
}

// Answers an approval taken out of the table: the event first, then the waiting request.
void Approvals::answer(Pending p, bool allow, ApprovalScope scope) const {
    // A destructive request is not remembered even when the scope asks for it: scope Terminal then
    // goes out as Once and `remember` is false.
    bool remember = scope == ApprovalScope::Terminal && !p.approval.destructive;
    emit(resolved_event(p.root, p.approval.id, allow, remember ? ApprovalScope::Terminal : ApprovalScope::Once));
    p.reply->send(Decision{allow, remember, false});
}

Status Approvals::resolve(const std::string& root, const std::string& request_id, bool allow,
                          ApprovalScope scope) {
    // The entry is moved out inside the block so that the event callback and the wake-up run
    // without the table's lock.
    std::optional<Pending> p;
    {
        auto t = pending_.lock();
        auto it = t->find(key_of(root, request_id));
        if (it != t->end()) {
            p = std::move(it->second);
            t->erase(it);
        }
    }
    if (!p) return fail("no open terminal approval " + request_id);
    answer(std::move(*p), allow, scope);
    return {};
}

bool Approvals::resolve_by_id(const std::string& request_id, bool allow) {
    std::optional<Pending> p;
    {
        auto t = pending_.lock();
        auto found = t->end();
        int matches = 0;
        // The key pairs the project with the id, so an id alone cannot be looked up and the whole
        // table is scanned.
        for (auto it = t->begin(); it != t->end(); ++it)
            if (it->first.second == request_id) {
                found = it;
                ++matches;
            }
        // The same id pending in two projects cannot be told apart: answer neither.
        if (matches != 1) return false;
        p = std::move(found->second);
        t->erase(found);
    }
    answer(std::move(*p), allow, ApprovalScope::Once);
    return true;
}

std::vector<TerminalApproval> Approvals::pending(const std::string& root) const {
    std::vector<TerminalApproval> out;
    {
        auto t = pending_.lock();
        for (const auto& [key, p] : *t)
            if (p.root == root) out.push_back(p.approval);
    }
    std::stable_sort(out.begin(), out.end(), [](const TerminalApproval& a, const TerminalApproval& b) {
        return a.at != b.at ? a.at < b.at : a.id < b.id;
    });
    return out;
}

void Approvals::decline_sends(const std::string& root, const std::string& terminal) {
    std::vector<Pending> taken;
    {
        auto t = pending_.lock();
        for (auto it = t->begin(); it != t->end();) {
            const Pending& p = it->second;
            if (p.root == root && p.approval.terminal == terminal && p.approval.kind == ApprovalKind::Send) {
                // `p` refers to the entry being moved from and must not be read after this line.
                taken.push_back(std::move(it->second));
                it = t->erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& p : taken) {
        emit(resolved_event(root, p.approval.id, false, ApprovalScope::Once));
        // A default Decision is neither allowed nor expired, so the request sees a refusal and not
        // a time-out.
        p.reply->send(Decision{});
    }
}

void Approvals::expire_all() {
    std::vector<Pending> taken;
    {
        auto t = pending_.lock();
        for (auto& [key, p] : *t) taken.push_back(std::move(p));
        t->clear();
    }
    // The map yields entries in key order; the registration number restores the order in which
    // they were asked.
    std::sort(taken.begin(), taken.end(), [](const Pending& a, const Pending& b) { return a.seq < b.seq; });
    for (auto& p : taken) p.reply->send(Decision{false, false, true});
}

bool Approvals::remembered(const std::string& root, const std::string& terminal) const {
    return allowed_.lock()->count(key_of(root, terminal)) > 0;
}

// Held only in memory, by project and terminal, so the permission lasts no longer than this
// object.
void Approvals::remember(const std::string& root, const std::string& terminal) {
    allowed_.lock()->insert(key_of(root, terminal));
}

void Approvals::forget(const std::string& root, const std::string& terminal) {
    allowed_.lock()->erase(key_of(root, terminal));
}

}  // namespace tovrin::terminal
