/*
 * Creates the terminal host, reserves nodes for starts, passes approvals on and shuts everything
 * down. A TerminalHost is a thin handle: its copies share one Inner holding sessions, claims, node
 * locks, inboxes and approvals, so `Terminals` can return its host by value and callers still act
 * on the same state. A start needs a NodeClaim, which `hold` grants to one holder at a time and
 * which frees the node when its last copy goes.
 */
#include "terminal/host.hpp"

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "core/clock.hpp"
#include "core/env.hpp"
#include "core/text.hpp"
#include "terminal/host_state.hpp"

// POSIX leaves the declaration of this variable to the program.
extern char** environ;

namespace tovrin::terminal {

namespace {

bool exists(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0;
}

std::string choose_shell() {
    // SHELL is used only when it is valid UTF-8 and names an existing path; otherwise the first
    // listed shell found on disk is taken.
    if (auto s = env_nonempty("SHELL"); s && is_valid_utf8(*s) && exists(*s)) return *s;
    for (const char* c : {"/bin/bash", "/bin/zsh", "/bin/sh"})
        if (exists(c)) return c;
    return "/bin/sh";
}

std::vector<std::pair<std::string, std::string>> process_env() {
    std::vector<std::pair<std::string, std::string>> out;
    for (char** p = environ; p && *p; ++p) {
        std::string_view kv(*p);
        // The first "=" divides the entry, so "A=b=c" gives name "A" and value "b=c". Entries
        // without one, or with invalid UTF-8 in either half, are left out.
        auto eq = kv.find('=');
        if (eq == std::string_view::npos) continue;
        std::string_view name = kv.substr(0, eq), value = kv.substr(eq + 1);
        if (!is_valid_utf8(name) || !is_valid_utf8(value)) continue;
        out.emplace_back(std::string(name), std::string(value));
    }
    return out;
}

}  // namespace

fs::path terminal_dir(const std::string& root) { return fs::path(root) / ".tovrin" / "terminal"; }
fs::path host_heartbeat_path(const std::string& root) { return terminal_dir(root) / "host.json"; }

Result<fs::path> terminal_folder(const std::string& root) { return canvas_subfolder(root, "terminal"); }

// Runs when the last copy of a claim goes, which makes the node free for the next `hold`. The
// token's own pointer to Inner keeps the claims table alive until then.
NodeClaim::Token::~Token() {
    if (inner) inner->claims.lock()->erase(key_of(root, id));
}

TerminalHost::TerminalHost(Emit emit, HostConfig config) {
    // Shell and environment are settled once, here. A configured value replaces the process's own
    // entirely; the two environments are not merged.
    std::string shell = config.shell ? *config.shell : choose_shell();
    auto env = config.env ? *config.env : process_env();
    inner_ = std::make_shared<Inner>(std::move(shell), std::move(env), std::move(emit), std::move(config));
}

const std::string& TerminalHost::shell() const { return inner_->shell; }
const std::vector<std::pair<std::string, std::string>>& TerminalHost::env() const { return inner_->env; }
const HostConfig& TerminalHost::config() const { return inner_->config; }

// The environment part comes from the stored copy, while the application's known keys are fetched
// anew on each call. A key present in both is listed twice.
std::vector<std::string> TerminalHost::secrets() const {
    auto out = agents::env_key_values(inner_->env);
    for (auto& s : agents::known_secrets()) out.push_back(std::move(s));
    return out;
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
    return inner_->sessions.contains(root, id);
}

std::shared_ptr<Session> TerminalHost::session(const std::string& root, const std::string& id) const {
    return inner_->sessions.find(root, id);
}

bool TerminalHost::is_claimed(const std::string& root, const std::string& id) const {
    return inner_->claims.lock()->count(key_of(root, id)) > 0;
}

Result<NodeClaim> TerminalHost::hold(const std::string& root, const std::string& id) {
    auto running = [&] {
        return fail("terminal " + id + " is still running. Kill it first, or send to it.");
    };
    // The insert is both test and reservation: it fails when the node is already claimed, so two
    // threads cannot both pass.
    if (!inner_->claims.lock()->insert(key_of(root, id)).second) return running();
    // The claim object is built before the session check so that the early return below releases
    // the reservation through its destructor.
    NodeClaim claim(std::shared_ptr<NodeClaim::Token>(new NodeClaim::Token{inner_, root, id}));
    // No session can start in this node while the claim is held, so this answer stays true.
    if (is_live(root, id)) return running();
    return claim;
}

// Creates a node's mutex on first use and returns it unlocked. The caller locks it after the
// table's own lock is released, so waiting for one node does not hold up the others.
std::shared_ptr<std::mutex> TerminalHost::node_lock(const std::string& root, const std::string& id) {
    auto t = inner_->node_locks.lock();
    auto& m = (*t)[key_of(root, id)];
    if (!m) m = std::make_shared<std::mutex>();
    return m;
}

// Approvals -------------------------------------------------------------------------------

std::optional<Decision> TerminalHost::ask(const std::string& root, TerminalApproval approval) {
    return inner_->approvals.ask(root, std::move(approval));
}

Status TerminalHost::resolve_approval(const std::string& root, const std::string& request_id,
                                      bool allow, ApprovalScope scope) {
    return inner_->approvals.resolve(root, request_id, allow, scope);
}

bool TerminalHost::resolve_approval_by_id(const std::string& request_id, bool allow) {
    return inner_->approvals.resolve_by_id(request_id, allow);
}

std::vector<TerminalApproval> TerminalHost::approvals(const std::string& root) const {
    return inner_->approvals.pending(root);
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

    // Inboxes stop before approvals expire, so that served requests do not keep adding approvals
    // behind the sweep. Expiring them wakes threads that could otherwise stay blocked for the full
    // approval time-out, 600 seconds by default.
    for (const auto& root : inner_->inbox.roots()) stop_serving(root);
    inner_->approvals.expire_all();

    // The hang-up gives shells a chance to exit by themselves. The loop then looks every 25 ms and
    // returns as soon as no session is left; with the default grace of 2500 ms that is about 100
    // looks.
    for (const auto& s : inner_->sessions.all()) s->pty->signal_group(SIGHUP);
    auto deadline = std::chrono::steady_clock::now() + inner_->config.shutdown_grace;
    for (;;) {
        if (inner_->sessions.empty()) return;
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(25ms);
    }
    // Sessions still listed after the grace are killed, and the method returns without waiting for
    // them to go.
    for (const auto& s : inner_->sessions.all()) s->pty->signal_group(SIGKILL);
}

TerminalHost Terminals::host(const std::shared_ptr<EventSink>& sink) {
    std::lock_guard lk(mu_);
    // Only the call that creates the host has its sink used; later calls get the same host
    // whatever they pass. With a null sink, events are dropped.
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
        // Copies the handle and releases the lock before the slow part, since a shutdown can last
        // the whole grace and would block `host` meanwhile. The copy shares the same Inner, so it
        // stops the real host.
        h = host_;
    }
    if (h) h->shutdown();
}

}  // namespace tovrin::terminal
