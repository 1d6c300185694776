#include "terminal/host.hpp"

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "core/text.hpp"

extern char** environ;

namespace tovrin::terminal {

namespace {

bool exists(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0;
}

std::string choose_shell() {
    if (auto s = env_nonempty("SHELL"); s && is_valid_utf8(*s) && exists(*s)) return *s;
    for (const char* c : {"/bin/bash", "/bin/zsh", "/bin/sh"})
        if (exists(c)) return c;
    return "/bin/sh";
}

std::vector<std::pair<std::string, std::string>> process_env() {
    std::vector<std::pair<std::string, std::string>> out;
    for (char** p = environ; p && *p; ++p) {
        std::string_view kv(*p);
        auto eq = kv.find('=');
        if (eq == std::string_view::npos) continue;
        std::string_view name = kv.substr(0, eq), value = kv.substr(eq + 1);
        if (!is_valid_utf8(name) || !is_valid_utf8(value)) continue;
        out.emplace_back(std::string(name), std::string(value));
    }
    return out;
}

}  // namespace

Key key_of(const std::string& root, const std::string& id) { return {root, id}; }

fs::path node_dir(const std::string& root, const std::string& id) {
    return fs::path(root) / ".tovrin" / "nodes" / id;
}
fs::path terminal_dir(const std::string& root) { return fs::path(root) / ".tovrin" / "terminal"; }
fs::path host_heartbeat_path(const std::string& root) { return terminal_dir(root) / "host.json"; }

void Reply::send(Decision d) {
    {
        std::lock_guard lk(mu_);
        if (decision_) return;
        decision_ = d;
    }
    cv_.notify_all();
}

std::optional<Decision> Reply::wait_for(std::chrono::milliseconds timeout) {
    std::unique_lock lk(mu_);
    cv_.wait_for(lk, timeout, [&] { return decision_.has_value(); });
    return decision_;
}

std::optional<Decision> Reply::take() {
    std::lock_guard lk(mu_);
    return decision_;
}

void StopFlag::set() {
    {
        std::lock_guard lk(mu);
        stop = true;
    }
    cv.notify_all();
}

bool StopFlag::sleep(std::chrono::milliseconds d) {
    std::unique_lock lk(mu);
    return cv.wait_for(lk, d, [&] { return stop.load(); });
}

NodeClaim::Token::~Token() {
    if (inner) inner->claims.lock()->erase(key_of(root, id));
}

TerminalHost::TerminalHost(Emit emit, HostConfig config) : inner_(std::make_shared<Inner>()) {
    inner_->shell = config.shell ? *config.shell : choose_shell();
    inner_->env = config.env ? *config.env : process_env();
    inner_->emit = std::move(emit);
    inner_->config = std::move(config);
}

void TerminalHost::emit(const OJson& event) const {
    if (!inner_->emit) return;
    try {
        inner_->emit(event);
    } catch (...) {
        // A failure to reach the interface does not stop the operation.
    }
}

bool TerminalHost::is_live(const std::string& root, const std::string& id) const {
    return inner_->sessions.lock()->count(key_of(root, id)) > 0;
}

std::shared_ptr<Session> TerminalHost::session(const std::string& root, const std::string& id) const {
    auto t = inner_->sessions.lock();
    auto it = t->find(key_of(root, id));
    return it == t->end() ? nullptr : it->second;
}

bool TerminalHost::is_claimed(const std::string& root, const std::string& id) const {
    return inner_->claims.lock()->count(key_of(root, id)) > 0;
}

Result<NodeClaim> TerminalHost::hold(const std::string& root, const std::string& id) {
    auto running = [&] {
        return fail("terminal " + id + " is still running. Kill it first, or send to it.");
    };
    if (!inner_->claims.lock()->insert(key_of(root, id)).second) return running();
    NodeClaim claim(std::shared_ptr<NodeClaim::Token>(new NodeClaim::Token{inner_, root, id}));
    // No session can start in this node while the claim is held, so this answer stays true.
    if (is_live(root, id)) return running();
    return claim;
}

std::shared_ptr<std::mutex> TerminalHost::node_lock(const std::string& root, const std::string& id) {
    auto t = inner_->node_locks.lock();
    auto& m = (*t)[key_of(root, id)];
    if (!m) m = std::make_shared<std::mutex>();
    return m;
}

bool TerminalHost::is_served(const std::string& root) const {
    return inner_->served_roots.lock()->count(root) > 0;
}

// Approvals -------------------------------------------------------------------------------

std::optional<Decision> TerminalHost::ask(const std::string& root, TerminalApproval approval) {
    std::int64_t now = std::max<std::int64_t>(now_ms(), 0);
    approval.at = iso_from_ms(now);
    approval.expires_at = iso_from_ms(now + inner_->config.approval_timeout.count());
    auto reply = std::make_shared<Reply>();
    Key key = key_of(root, approval.id);
    {
        auto t = inner_->pending_approvals.lock();
        if (t->count(key)) return std::nullopt;
        t->emplace(key, Pending{approval, root, reply, inner_->approval_seq++});
    }
    emit(approval_event(root, approval));

    if (auto d = reply->wait_for(inner_->config.approval_timeout)) return d;
    bool was_there = inner_->pending_approvals.lock()->erase(key) > 0;
    const Decision expired{false, false, true};
    if (was_there) {
        emit(resolved_event(root, approval.id, false, ApprovalScope::Once));
        return expired;
    }
    // Whoever removed the entry answers it right after; wait for that answer.
    if (auto d = reply->wait_for(5s)) return d;
    return expired;
}

namespace {
// Answers an approval taken out of the table: the event first, then the waiting request.
void answer(const Emit& emit, Pending p, bool allow, ApprovalScope scope) {
    bool remember = scope == ApprovalScope::Terminal && !p.approval.destructive;
    if (emit) {
        try {
            emit(resolved_event(p.root, p.approval.id, allow,
                                remember ? ApprovalScope::Terminal : ApprovalScope::Once));
        } catch (...) {
        }
    }
    p.reply->send(Decision{allow, remember, false});
}
}  // namespace

Status TerminalHost::resolve_approval(const std::string& root, const std::string& request_id,
                                      bool allow, ApprovalScope scope) {
    std::optional<Pending> p;
    {
        auto t = inner_->pending_approvals.lock();
        auto it = t->find(key_of(root, request_id));
        if (it != t->end()) {
            p = std::move(it->second);
            t->erase(it);
        }
    }
    if (!p) return fail("no open terminal approval " + request_id);
    answer(inner_->emit, std::move(*p), allow, scope);
    return {};
}

bool TerminalHost::resolve_approval_by_id(const std::string& request_id, bool allow) {
    std::optional<Pending> p;
    {
        auto t = inner_->pending_approvals.lock();
        auto found = t->end();
        int matches = 0;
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
    answer(inner_->emit, std::move(*p), allow, ApprovalScope::Once);
    return true;
}

std::vector<TerminalApproval> TerminalHost::approvals(const std::string& root) const {
    std::vector<TerminalApproval> out;
    {
        auto t = inner_->pending_approvals.lock();
        for (const auto& [key, p] : *t)
            if (p.root == root) out.push_back(p.approval);
    }
    std::stable_sort(out.begin(), out.end(), [](const TerminalApproval& a, const TerminalApproval& b) {
        return a.at != b.at ? a.at < b.at : a.id < b.id;
    });
    return out;
}

TerminalReceipt declined(const std::string& id, const std::optional<std::string>& terminal,
                         bool expired) {
    TerminalReceipt r;
    r.id = id;
    r.status = expired ? ReceiptStatus::Expired : ReceiptStatus::Declined;
    r.terminal = terminal;
    r.message = expired ? "The person did not answer in time." : "The person declined.";
    return r;
}

// Shutdown --------------------------------------------------------------------------------

void TerminalHost::shutdown() {
    inner_->shutting_down = true;

    std::vector<std::string> roots;
    {
        auto t = inner_->served_roots.lock();
        for (const auto& [root, s] : *t) roots.push_back(root);
    }
    for (const auto& root : roots) stop_serving(root);

    std::vector<Pending> taken;
    {
        auto t = inner_->pending_approvals.lock();
        for (auto& [key, p] : *t) taken.push_back(std::move(p));
        t->clear();
    }
    std::sort(taken.begin(), taken.end(), [](const Pending& a, const Pending& b) { return a.seq < b.seq; });
    for (auto& p : taken) p.reply->send(Decision{false, false, true});

    auto live = [&] {
        std::vector<std::shared_ptr<Session>> out;
        auto t = inner_->sessions.lock();
        for (const auto& [key, s] : *t) out.push_back(s);
        return out;
    };
    for (const auto& s : live()) s->pty->signal_group(SIGHUP);
    auto deadline = std::chrono::steady_clock::now() + inner_->config.shutdown_grace;
    for (;;) {
        if (inner_->sessions.lock()->empty()) return;
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(25ms);
    }
    for (const auto& s : live()) s->pty->signal_group(SIGKILL);
}

TerminalHost Terminals::host(const std::shared_ptr<EventSink>& sink) {
    std::lock_guard lk(mu_);
    if (!host_) {
        HostConfig config;
        config.remove_node = remove_node_;
        Emit emit = [sink](const OJson& event) {
            if (sink) sink->emit("terminal", event);
        };
        host_.emplace(std::move(emit), std::move(config));
    }
    return *host_;
}

void Terminals::shutdown() {
    std::optional<TerminalHost> h;
    {
        std::lock_guard lk(mu_);
        h = host_;
    }
    if (h) h->shutdown();
}

}  // namespace tovrin::terminal
