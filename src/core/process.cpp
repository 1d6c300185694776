/*
 * Starts programs, exchanges data with them through pipes and ends them, singly or as process
 * groups. Child owns a pid and the parent's pipe ends; its destructor kills and reaps a child that
 * was not waited for. run() builds on it with one loop that watches the pipes, the child's end,
 * cancellation and the time limit together. Groups of tracked children sit in a shared set under a
 * mutex, from their spawn until the leading child is reaped, and stop_tracked_groups signals those
 * it finds there.
 */
#include "core/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <set>
#include <thread>

#include "core/reaper.hpp"
#include "core/spawn.hpp"
#include "core/text.hpp"

// POSIX leaves declaring this variable to the program.
extern char** environ;

namespace tovrin::proc {

namespace {

// Guards g_groups, whose entries are group ids, each equal to the pid of the child that leads the
// group.
std::mutex g_groups_mu;
std::set<pid_t> g_groups;

void track(pid_t pg) {
    std::lock_guard lk(g_groups_mu);
    g_groups.insert(pg);
}
void untrack(pid_t pg) {
    std::lock_guard lk(g_groups_mu);
    g_groups.erase(pg);
}

// Splits the raw waitpid status: exit 3 gives exited with code 3, death by SIGKILL gives signal 9
// and leaves exited at its default.
ExitStatus decode(int st) {
    ExitStatus s;
    if (WIFEXITED(st)) {
        s.exited = true;
        s.code = WEXITSTATUS(st);
    } else if (WIFSIGNALED(st)) {
        s.signal = WTERMSIG(st);
    }
    return s;
}

// Setting -1 makes a second close harmless, and run() reads -1 as "this stream is finished".
void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace

Env Env::inherit() {
    Env e;
    for (char** p = environ; p && *p; ++p) {
        std::string_view kv(*p);
        auto eq = kv.find('=');
        // Entries without "=" or with an empty name are skipped. The split is at the first "=", so
        // A=b=c gives A the value b=c.
        if (eq == std::string_view::npos || eq == 0) continue;
        e.vars_.emplace(std::string(kv.substr(0, eq)), std::string(kv.substr(eq + 1)));
    }
    return e;
}

std::optional<std::string> Env::get(const std::string& name) const {
    auto it = vars_.find(name);
    if (it == vars_.end()) return std::nullopt;
    return it->second;
}

std::vector<std::string> Env::entries() const {
    std::vector<std::string> out;
    out.reserve(vars_.size());
    for (const auto& [k, v] : vars_) out.push_back(k + "=" + v);
    return out;
}

// The first match in path order wins. It must be a regular file, links followed, with an execute
// bit set for owner, group or others; a folder of that name is passed over.
std::optional<std::string> lookup(const std::string& name, const std::string& path) {
    for (const auto& dir : split(path, ':')) {
        if (dir.empty()) continue;
        std::string cand = dir + "/" + name;
        struct stat st{};
        if (::stat(cand.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111))
            return cand;
    }
    return std::nullopt;
}

Result<Child> Child::spawn(const Command& cmd, const SpawnOptions& opts, int* errno_out) {
    auto failed = [&](int err) -> Result<Child> {
        if (errno_out) *errno_out = err;
        return fail(errno_text(err));
    };
    std::string program = cmd.program;
    // A bare name is searched in the PATH the child will get, not in this process's own; a name
    // with a slash is used as given.
    if (program.find('/') == std::string::npos) {
        auto p = cmd.env.get("PATH");
        auto found = lookup(program, p ? *p : "/usr/local/bin:/usr/bin:/bin");
        if (!found) return failed(ENOENT);
        program = *found;
    }

    // Starting from -1 lets close_pipes run after any of the pipe2 calls has failed, closing just
    // what was opened.
    int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
    auto close_pipes = [&] {
        for (int* p : {in, out, err}) {
            close_fd(p[0]);
            close_fd(p[1]);
        }
    };
    // Close-on-exec keeps these ends out of other programs started meanwhile; a stray copy of a
    // write end would hold back end of file.
    if ((opts.in == Stdio::Pipe && ::pipe2(in, O_CLOEXEC) != 0) ||
        (opts.out == Stdio::Pipe && ::pipe2(out, O_CLOEXEC) != 0) ||
        (opts.err == Stdio::Pipe && ::pipe2(err, O_CLOEXEC) != 0)) {
        // Saved first, because the closes may overwrite errno.
        int e = errno;
        close_pipes();
        return failed(e);
    }

    SpawnSpec spec;
    spec.path = program;
    // The program sees the name it was asked for as argv[0], not the path found for it.
    spec.argv.push_back(cmd.program);
    spec.argv.insert(spec.argv.end(), cmd.args.begin(), cmd.args.end());
    // The family tag goes with the program and everything it starts (see reaper.hpp).
    Env env = cmd.env;
    const std::string family = new_family();
    env.set(kFamilyVar, family);
    spec.env = env.entries();
    auto wire = [&](Stdio mode, int pipe_end, int target, int flags) {
        if (mode == Stdio::Pipe)
            spec.fds.push_back({target, pipe_end, {}, 0});
        else
            spec.fds.push_back({target, -1, "/dev/null", flags});
    };
    // The child reads from in[0] and writes to out[1] and err[1]; the opposite ends stay with the
    // parent.
    wire(opts.in, in[0], 0, O_RDONLY);
    wire(opts.out, out[1], 1, O_WRONLY);
    wire(opts.err, err[1], 2, O_WRONLY);
    if (cmd.cwd) spec.cwd = cmd.cwd->string();
    spec.group = cmd.own_group ? SpawnSpec::Group::Own : SpawnSpec::Group::Inherit;

    int spawn_err = 0;
    auto started = spawn_process(spec, &spawn_err);
    if (!started) {
        close_pipes();
        return failed(spawn_err);
    }
    const pid_t pid = *started;

    Child c;
    c.pid_ = pid;
    c.family_ = family;
    c.own_group_ = cmd.own_group;
    // The parent must drop its copies of the child's ends: while it held out[1] open, reading
    // out[0] would never reach end of file.
    close_fd(in[0]);
    close_fd(out[1]);
    close_fd(err[1]);
    c.in_ = in[1];
    c.out_ = out[0];
    c.err_ = err[0];
    // Tracking needs a group of the child's own, since only then is its pid also a group id.
    if (cmd.own_group && cmd.track) {
        c.tracked_ = true;
        track(pid);
    }
    return c;
}

// Assignment inspects the current members first, so their defaults must describe an object without
// a child.
Child::Child(Child&& o) noexcept { *this = std::move(o); }

Child& Child::operator=(Child&& o) noexcept {
    if (this != &o) {
        // The child held so far is ended before its pid is overwritten; afterwards nothing could
        // reap it.
        if (pid_ > 0 && !reaped_) kill_and_reap();
        close_all();
        pid_ = o.pid_;
        family_ = std::move(o.family_);
        in_ = o.in_;
        out_ = o.out_;
        err_ = o.err_;
        own_group_ = o.own_group_;
        tracked_ = o.tracked_;
        reaped_ = o.reaped_;
        status_ = o.status_;
        // The source is left without pid or descriptors, so its destructor neither kills the child
        // nor closes the pipes.
        o.pid_ = -1;
        o.in_ = o.out_ = o.err_ = -1;
        o.tracked_ = false;
        o.reaped_ = true;
    }
    return *this;
}

Child::~Child() {
    if (pid_ > 0 && !reaped_) kill_and_reap();
    close_all();
}

void Child::close_all() {
    close_fd(in_);
    close_fd(out_);
    close_fd(err_);
}

// Ownership passes to the caller, who must close the descriptor; the -1 left here keeps close_all
// away from it.
int Child::release_out() { return std::exchange(out_, -1); }
int Child::release_err() { return std::exchange(err_, -1); }
int Child::release_in() { return std::exchange(in_, -1); }
void Child::close_in() { close_fd(in_); }

// An empty optional means still running. Once reaped, the stored status is answered, because a
// second waitpid on that pid would fail.
Result<std::optional<ExitStatus>> Child::try_wait() {
    if (reaped_) return std::optional<ExitStatus>(status_);
    int st = 0;
    pid_t r;
    do r = ::waitpid(pid_, &st, WNOHANG);
    while (r < 0 && errno == EINTR);
    if (r < 0) return fail(errno_text(errno));
    if (r == 0) return std::optional<ExitStatus>{};
    reaped_ = true;
    unregister_child(pid_);
    status_ = decode(st);
    // Untracked as soon as it is reaped, so a later stop_tracked_groups does not signal this id.
    if (tracked_) untrack(pid_);
    return std::optional<ExitStatus>(status_);
}

Result<ExitStatus> Child::wait() {
    if (reaped_) return status_;
    int st = 0;
    pid_t r;
    do r = ::waitpid(pid_, &st, 0);
    while (r < 0 && errno == EINTR);
    if (r < 0) return fail(errno_text(errno));
    reaped_ = true;
    unregister_child(pid_);
    status_ = decode(st);
    if (tracked_) untrack(pid_);
    return status_;
}

void Child::signal(int sig) {
    // After reaping, the system may give the pid to another process, so nothing is sent.
    if (pid_ <= 0 || reaped_) return;
    if (own_group_)
        ::killpg(pid_, sig);
    else
        ::kill(pid_, sig);
}

void Child::kill_and_reap() {
    // SIGKILL cannot be caught or ignored, which is why a blocking wait may follow.
    signal(SIGKILL);
    (void)wait();
}

RunResult run(const Command& cmd, const RunOptions& opts) {
    using clock = std::chrono::steady_clock;
    RunResult res;
    SpawnOptions so;
    so.in = opts.input ? Stdio::Pipe : Stdio::Null;
    so.err = opts.capture_err ? Stdio::Pipe : Stdio::Null;
    int err_no = 0;
    auto spawned = Child::spawn(cmd, so, &err_no);
    if (!spawned) {
        res.end = RunResult::End::StartFailed;
        res.start_errno = err_no;
        res.error = spawned.error();
        return res;
    }
    Child child = std::move(spawned).value();

    // Taken over from the child so that the loop can close each stream at its own end; the lines
    // after the loop close what remains.
    int in = child.release_in(), out = child.release_out(), err = child.release_err();
    std::size_t in_off = 0;
    // A blocking write larger than the free pipe space would stall here while the child might
    // itself be stalled on full output, each waiting for the other.
    if (in >= 0) ::fcntl(in, F_SETFL, ::fcntl(in, F_GETFL) | O_NONBLOCK);
    auto close_in = [&] { close_fd(in); };
    // With nothing to send, closing at once lets the child see end of input.
    if (in >= 0 && opts.input->empty()) close_in();

    // The child's process descriptor wakes the poll below the moment it ends, so its end is
    // seen at once, not at the next poll interval (most of all when its output is already
    // closed). Without one (an old system), the interval it is.
#ifdef SYS_pidfd_open
    int ended = static_cast<int>(::syscall(SYS_pidfd_open, child.pid(), 0));
#else
    int ended = -1;
#endif
    const auto start = clock::now();
    std::optional<clock::time_point> exited_at;
    char buf[65536];
    for (;;) {
        auto now = clock::now();
        if (!exited_at) {
            // Asked before cancel and limit, so a child that has already ended is reported by its
            // own status and not as cancelled or timed out.
            auto st = child.try_wait();
            if (!st) {
                res.end = RunResult::End::WaitFailed;
                res.error = st.error();
                break;
            }
            if (*st) {
                const ExitStatus& s = **st;
                res.end = s.exited ? RunResult::End::Exited : RunResult::End::Signaled;
                res.code = s.code;
                res.signal = s.signal;
                exited_at = now;
                close_in();
                // Child::signal does nothing once the child is reaped, so the remaining members of
                // the group are signalled directly.
                if (opts.end_group && child.own_group()) ::killpg(child.pid(), SIGKILL);
            } else if (opts.cancel && opts.cancel()) {
                child.kill_and_reap();
                res.end = RunResult::End::Signaled;
                res.signal = SIGKILL;
                res.cancelled = true;
                break;
            } else if (opts.limit && now - start >= *opts.limit) {
                child.kill_and_reap();
                res.end = RunResult::End::TimedOut;
                break;
            }
        }
        // Both outputs can be closed while the child still runs; the loop then goes on until its
        // end is seen.
        if (out < 0 && err < 0) {
            if (exited_at) break;
        }
        // A descendant that inherited the output keeps it open after the child has ended; the
        // drain time bounds the wait for it.
        if (exited_at && now - *exited_at >= opts.drain) break;

        pollfd fds[4];
        int n = 0;
        // Positions depend on what is still open: with out closed and err and in open, err is 0,
        // in is 1 and the process descriptor 2.
        int idx_out = -1, idx_err = -1, idx_in = -1;
        if (out >= 0) fds[idx_out = n++] = {out, POLLIN, 0};
        if (err >= 0) fds[idx_err = n++] = {err, POLLIN, 0};
        if (in >= 0) fds[idx_in = n++] = {in, POLLOUT, 0};
        // The descriptor stays readable once the child has ended, so keeping it in the set would
        // make every later poll return at once.
        if (ended >= 0 && !exited_at) fds[n++] = {ended, POLLIN, 0};
        int timeout = static_cast<int>(opts.poll.count());
        if (exited_at) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                opts.drain - (now - *exited_at));
            // The remainder is cut to whole milliseconds, so 0.4 ms would become 0 and poll would
            // not wait at all; hence at least 1.
            timeout = static_cast<int>(std::max<long>(1, left.count()));
        }
        if (n == 0) {
            std::this_thread::sleep_for(opts.poll);
            continue;
        }
        int pr = ::poll(fds, static_cast<nfds_t>(n), timeout);
        if (pr < 0 && errno != EINTR) break;
        if (pr <= 0) continue;
        // Takes one read of up to 65536 bytes a turn. A hang-up still leads to a read, since data
        // may be left in the pipe; end of file or a real error closes the stream.
        auto drain_one = [&](int& fd, std::string& into, short rev) {
            if (!(rev & (POLLIN | POLLHUP | POLLERR))) return;
            ssize_t r = ::read(fd, buf, sizeof buf);
            if (r > 0)
                into.append(buf, static_cast<std::size_t>(r));
            else if (r == 0 || (errno != EINTR && errno != EAGAIN))
                close_fd(fd);
        };
        if (idx_out >= 0) drain_one(out, res.out, fds[idx_out].revents);
        if (idx_err >= 0) drain_one(err, res.err, fds[idx_err].revents);
        if (idx_in >= 0 && in >= 0) {
            short rev = fds[idx_in].revents;
            if (rev & (POLLERR | POLLHUP)) {
                close_in();
            } else if (rev & POLLOUT) {
                const std::string& data = *opts.input;
                ssize_t w = ::write(in, data.data() + in_off, data.size() - in_off);
                // A write may take only part: if 65536 of 100000 bytes go in, the next turn sends
                // the other 34464. An error such as EPIPE ends the input, not the run.
                if (w > 0) in_off += static_cast<std::size_t>(w);
                else if (w < 0 && errno != EAGAIN && errno != EINTR) close_in();
                if (in_off >= data.size()) close_in();
            }
        }
    }
    close_in();
    close_fd(out);
    close_fd(err);
    close_fd(ended);
    // Still unreaped when waiting or polling failed.
    if (!child.reaped()) child.kill_and_reap();
    return res;
}

std::string could_not_run(const std::string& what, const std::string& error) {
    return "could not run " + what + ": " + error;
}

std::string took_too_long(const std::string& what, std::chrono::milliseconds limit) {
    // The limit is turned into seconds as a fraction, 1500 ms into 1.5.
    return what + " took longer than " + format_seconds(static_cast<double>(limit.count()) / 1000.0) +
           " seconds and was stopped.";
}

// Answers a copy, so callers can signal and sleep without holding the mutex.
std::vector<pid_t> tracked_groups() {
    std::lock_guard lk(g_groups_mu);
    return {g_groups.begin(), g_groups.end()};
}

// Asks with SIGTERM, waits up to `grace`, sends SIGKILL to the groups still alive and waits up to
// `grace` again: with 2000 ms, about 4 seconds at worst. Signal 0 only tests whether a group
// exists.
void stop_tracked_groups(std::chrono::milliseconds grace) {
    // A group whose members have all ended is done, also while an ended member that this
    // process adopted waits to be reaped.
    auto alive = [](pid_t pg) { return ::killpg(pg, 0) == 0 && !group_members(pg).empty(); };
    auto groups = tracked_groups();
    for (pid_t pg : groups) ::killpg(pg, SIGTERM);
    auto until = std::chrono::steady_clock::now() + grace;
    auto any_alive = [&] {
        for (pid_t pg : groups)
            if (alive(pg)) return true;
        return false;
    };
    while (any_alive() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(10ms);
    for (pid_t pg : groups)
        if (alive(pg)) ::killpg(pg, SIGKILL);
    until = std::chrono::steady_clock::now() + grace;
    while (any_alive() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(10ms);
}

// Otherwise writing to a child that has closed its input would end this process; ignored, the
// write fails with EPIPE, which run() handles.
void ignore_sigpipe() { ::signal(SIGPIPE, SIG_IGN); }

}  // namespace tovrin::proc
