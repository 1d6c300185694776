// Terminal sessions: opening and starting programs in pseudo-terminals, reading their output,
// waiting for their end, and stopping, resizing and typing into them.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/clock.hpp"
#include "core/paths.hpp"
#include "core/reaper.hpp"
#include "core/text.hpp"
#include "terminal/host_state.hpp"
#include "terminal/threads.hpp"

namespace tovrin::terminal {

namespace {

std::string now_iso() { return iso_from_ms(std::max<std::int64_t>(now_ms(), 0)); }

bool is_folder(const fs::path& p) {
    struct stat st{};
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Variables that hold the application's own secrets never reach a shell.
bool withheld(const std::string& name) {
    return name == "VITE_BRIDGE_TOKEN" || name == "TOVRIN_ORCH_TOKEN" || name == "BRIDGE_TOKEN";
}

}  // namespace

std::string signal_text(int sig) {
    static const std::pair<const char*, int> NAMES[] = {
        {"SIGHUP", SIGHUP},   {"SIGINT", SIGINT},   {"SIGQUIT", SIGQUIT}, {"SIGILL", SIGILL},
        {"SIGTRAP", SIGTRAP}, {"SIGABRT", SIGABRT}, {"SIGBUS", SIGBUS},   {"SIGFPE", SIGFPE},
        {"SIGKILL", SIGKILL}, {"SIGUSR1", SIGUSR1}, {"SIGSEGV", SIGSEGV}, {"SIGUSR2", SIGUSR2},
        {"SIGPIPE", SIGPIPE}, {"SIGALRM", SIGALRM}, {"SIGTERM", SIGTERM},
    };
    for (const auto& [name, number] : NAMES)
        if (number == sig) return name;
    const char* d = ::strsignal(sig);
    return d ? utf8_lossy(d) : "Signal " + std::to_string(sig);
}

ExitInfo exit_of(const WaitStatus& status) {
    if (status.failed) return {std::nullopt, "wait-failed"};
    if (status.exited) return {status.code, std::nullopt};
    return {std::nullopt, signal_text(status.signal)};
}

void pump(int fd, LogWriter& log, const std::atomic<bool>& done, agents::Scrubber& scrub,
          const std::function<void(std::string, std::uint64_t)>& on_data, ReadProgress* progress) {
    constexpr std::size_t CHUNK = 16384;
    std::string buf(CHUNK, '\0');
    std::string carry;
    // The bytes of `raw` (their text `text`) with keys hidden, into the log and out.
    auto deliver = [&](std::string_view raw, std::string text) {
        std::string shown = scrub.next(text);
        std::uint64_t end = log.append(shown == text ? raw : std::string_view(shown));
        on_data(std::move(shown), end);
    };
    for (;;) {
        ssize_t n = ::read(fd, buf.data(), CHUNK);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        if (progress) progress->read += static_cast<std::uint64_t>(n);
        if (done) break;
        std::string_view bytes(buf.data(), static_cast<std::size_t>(n));
        // Usually nothing is carried over: decode straight from the buffer.
        std::string joined;
        std::string_view pending = bytes;
        if (!carry.empty()) {
            joined = carry;
            joined.append(bytes);
            pending = joined;
        }
        std::size_t tail = utf8_unfinished_tail(pending);
        std::string_view whole = pending.substr(0, pending.size() - tail);
        std::string text = is_valid_utf8(whole) ? std::string(whole) : utf8_lossy(whole);
        std::string next_carry(pending.substr(whole.size()));
        if (!text.empty()) deliver(whole, std::move(text));
        carry = std::move(next_carry);
        if (progress) progress->handled = progress->read.load();
    }
    if (!carry.empty()) deliver(carry, utf8_lossy(carry));
}

namespace {

// Once the program has ended: waits for the reader to end, which it does when the terminal
// closes. A reader that has not ended after 300 ms is either waiting for output that may never
// come (a descendant holds the terminal open) or behind (the machine is busy, events are taken
// slowly): the program's last output is then still unread or in its hands, and the reader is
// waited for until it is through with everything the terminal held by then, for as long as it
// gets on with it (each 5 s). Only then is the session ended, which drops later output.
void await_reader(const PtyProcess& pty, const ReadProgress& progress, StopFlag& reader_ended) {
    using clock = std::chrono::steady_clock;
    if (reader_ended.sleep(300ms)) return;
    std::uint64_t target = 0;
    for (;;) {
        std::uint64_t before = progress.read.load();
        std::size_t unread = pty.unread();
        if (progress.read.load() == before) {
            target = before + unread;
            break;
        }
    }
    std::uint64_t last = progress.handled.load();
    auto moved = clock::now();
    while (progress.handled.load() < target) {
        if (reader_ended.sleep(10ms)) return;
        if (std::uint64_t now = progress.handled.load(); now != last) {
            last = now;
            moved = clock::now();
        } else if (clock::now() - moved >= 5s) {
            return;
        }
    }
}

}  // namespace

Result<std::string> TerminalHost::resolve_cwd(const std::string& root,
                                              const std::optional<std::string>& cwd,
                                              bool person) const {
    fs::path folder = !cwd || cwd->empty()        ? fs::path(root)
                      : fs::path(*cwd).is_absolute() ? fs::path(*cwd)
                                                     : fs::path(root) / *cwd;
    std::string text = utf8_lossy(folder.string());
    if (!is_folder(folder)) return fail(text + " is not a folder");
    if (person || lies_within(fs::path(root), folder)) return text;
    return fail("cwd " + text +
                " is outside the project. An agent may open a terminal in the project or one of its worktrees.");
}

Result<TerminalInfo> TerminalHost::open(const std::string& root, const TerminalOpenRequest& req,
                                        bool person) {
    TRY(std::string cwd, resolve_cwd(root, req.cwd, person));
    TRY(NodeClaim claim, claim_node(root, req, cwd, TerminalStatus::Running));
    return start(claim, req, cwd);
}

void TerminalHost::start_failed(const std::string& root, const std::string& id, LogWriter* log) {
    if (log) log->flush_now();
    Patch p;
    p.set("status", "exited").set("exitCode", nullptr).set("signal", "spawn-failed").set("endedAt", now_iso());
    (void)patch_meta(root, id, p, std::nullopt);
}

// A start that fails after the program was spawned: the program goes, with its group, and the
// node records the failed start.
void TerminalHost::abandon(const std::shared_ptr<Session>& s) {
    s->done = true;
    s->pty->kill_and_reap();
    inner_->sessions.remove(s);
    start_failed(s->root, s->id, &s->log);
}

Result<TerminalInfo> TerminalHost::start(const NodeClaim& claim, const TerminalOpenRequest& req,
                                         const std::string& cwd) {
    const std::string root = claim.root(), id = claim.id();
    const auto& cfg = inner_->config;
    auto prev = read_terminal_file(root, id);
    std::optional<double> want_cols = req.cols, want_rows = req.rows;
    if (!want_cols && prev) want_cols = prev->meta.cols;
    if (!want_rows && prev) want_rows = prev->meta.rows;
    std::uint32_t cols = clamp_size(want_cols, 120, 2, 500);
    std::uint32_t rows = clamp_size(want_rows, 32, 1, 300);

    TRY(const fs::path dir, node_folder(root, id));
    TRY(LogWriter log, LogWriter::open(dir, cfg.flush_delay, cfg.log_cap));

    PtyProcess::Options opts;
    opts.program = inner_->shell;
    opts.args = req.command ? std::vector<std::string>{"-l", "-c", *req.command}
                            : std::vector<std::string>{"-l"};
    opts.cwd = cwd;
    opts.rows = static_cast<std::uint16_t>(rows);
    opts.cols = static_cast<std::uint16_t>(cols);
    const std::pair<std::string, std::string> own[] = {
        {"TERM", "xterm-256color"}, {"COLORTERM", "truecolor"}, {"TOVRIN_TERMINAL", id}, {"TOVRIN_ROOT", root}};
    for (const auto& [name, value] : inner_->env) {
        bool replaced = false;
        for (const auto& o : own) replaced = replaced || o.first == name;
        if (!withheld(name) && !replaced) opts.env.push_back(name + "=" + value);
    }
    for (const auto& [name, value] : own) opts.env.push_back(name + "=" + value);

    auto spawned = PtyProcess::spawn(opts);
    if (!spawned) {
        start_failed(root, id, &log);
        return fail("could not start " + inner_->shell + ": " + spawned.error());
    }
    auto s = std::make_shared<Session>(root, id, log, *spawned);
    inner_->sessions.add(s);

    Patch p;
    p.set("cwd", cwd).set("shell", inner_->shell).set("status", "running").set("pid", s->pid);
    p.set("cols", cols).set("rows", rows).set("startedAt", now_iso());
    p.remove("exitCode").remove("signal").remove("endedAt");
    if (req.command)
        p.set("command", *req.command);
    else
        p.remove("command");
    if (req.by) p.set("by", *req.by);
    if (auto r = patch_meta(root, id, p, req.title); !r) {
        abandon(s);
        return r.take_error();
    }
    auto node = read_terminal_file(root, id);
    if (!node) {
        abandon(s);
        return fail("terminal node " + id + " disappeared while starting");
    }

    // Both threads wait at the gate until the "state" event is out, so it precedes every
    // "data" event and the end of the session.
    auto gate = std::make_shared<StopFlag>();
    auto reader_ended = std::make_shared<StopFlag>();
    auto progress = std::make_shared<ReadProgress>();
    TerminalHost host = *this;
    bool reader = start_detached("terminal-read-" + id, [host, s, gate, reader_ended, progress] {
        gate->sleep(std::chrono::hours(24 * 365));
        agents::Scrubber scrub(host.secrets());
        pump(
            s->pty->master(), s->log, s->done, scrub,
            [&](std::string text, std::uint64_t offset) { host.emit(data_event(s->root, s->id, text, offset)); },
            progress.get());
        reader_ended->set();
    });
    bool waiter = reader && start_detached("terminal-wait-" + id, [host, s, gate, reader_ended, progress]() mutable {
        WaitStatus st = s->pty->wait();
        gate->sleep(std::chrono::hours(24 * 365));
        // The program's last output precedes the end.
        await_reader(*s->pty, *progress, *reader_ended);
        host.ended(s, exit_of(st));
    });
    if (!waiter) {
        abandon(s);
        gate->set();
        return fail("could not start " + inner_->shell + ": no thread for the terminal");
    }

    TerminalInfo info{id, node->title, node->meta, s->log.end_offset(), true};
    emit(state_event(root, info));
    gate->set();
    return info;
}

void TerminalHost::ended(const std::shared_ptr<Session>& s, const ExitInfo& exit) {
    s->done = true;
    s->log.flush_now();
    if (inner_->sessions.remove(s)) inner_->approvals.forget(s->root, s->id);
    inner_->approvals.decline_sends(s->root, s->id);

    Patch p;
    p.set("status", "exited");
    p.set("exitCode", exit.exit_code ? Json(*exit.exit_code) : Json(nullptr));
    p.set("endedAt", now_iso());
    if (exit.signal)
        p.set("signal", *exit.signal);
    else
        p.remove("signal");
    p.remove("pid");
    (void)patch_meta(s->root, s->id, p, std::nullopt);
    if (auto node = read_terminal_file(s->root, s->id))
        emit(state_event(s->root, TerminalInfo{node->id, node->title, node->meta, node->total, false}));
}

void TerminalHost::kill(const std::string& root, const std::string& id) {
    auto s = session(root, id);
    if (!s) return;
    s->pty->signal_group(SIGHUP);
    auto grace = inner_->config.kill_grace;
    try {
        // The hang-up, then SIGKILL after the grace, to the shell's whole family and its process
        // group, until none of them is left: a child that ignores the hang-up, left its group
        // or outlived the shell goes too.
        std::thread([s, grace] { proc::end_family(s->pty->family(), static_cast<pid_t>(s->pid), SIGHUP, grace); }).detach();
    } catch (const std::system_error&) {
        // Without the escalation the hang-up alone has to do.
    }
}

Status TerminalHost::resize(const std::string& root, const std::string& id, std::uint32_t cols,
                            std::uint32_t rows) {
    auto s = session(root, id);
    if (!s) return {};
    cols = std::clamp<std::uint32_t>(cols, 2, 500);
    rows = std::clamp<std::uint32_t>(rows, 1, 300);
    {
        std::lock_guard lk(s->master);
        TRY_VOID(s->pty->resize(static_cast<std::uint16_t>(rows), static_cast<std::uint16_t>(cols)));
    }
    Patch p;
    p.set("cols", cols).set("rows", rows);
    return patch_meta(root, id, p, std::nullopt);
}

Status TerminalHost::input(const std::string& root, const std::string& id, std::string_view bytes) {
    auto s = session(root, id);
    if (!s) return fail("terminal " + id + " is not running");
    std::lock_guard lk(s->writer);
    if (auto r = s->pty->write_all(bytes); !r)
        return fail("could not write to terminal " + id + ": " + r.error());
    return {};
}

Result<Replay> TerminalHost::replay(const std::string& root, const std::string& id, std::uint64_t max) {
    TRY(const fs::path dir, node_folder(root, id));
    if (auto s = session(root, id)) s->log.flush_now();
    return replay_files(log_paths(dir), max);
}

}  // namespace tovrin::terminal
