// The pseudo-terminal on Linux: a pair from posix_openpt, the program started on its slave side
// as a new session leader (see terminal/pty.hpp for the contract).
#include "terminal/pty.hpp"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "core/reaper.hpp"
#include "core/spawn.hpp"
#include "core/text.hpp"

namespace tovrin::terminal {

Result<std::shared_ptr<PtyProcess>> PtyProcess::spawn(const Options& opts) {
    int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) return fail(errno_text(errno));
    auto failed = [&](int err) -> Result<std::shared_ptr<PtyProcess>> {
        ::close(master);
        return fail(errno_text(err));
    };
    if (::grantpt(master) != 0 || ::unlockpt(master) != 0) return failed(errno);
    char slave[128];
    if (int rc = ::ptsname_r(master, slave, sizeof slave); rc != 0) return failed(rc);
    struct winsize ws{};
    ws.ws_row = opts.rows;
    ws.ws_col = opts.cols;
    if (::ioctl(master, TIOCSWINSZ, &ws) != 0) return failed(errno);

    // The child becomes a session leader first and then opens the slave without O_NOCTTY,
    // which makes the pair its controlling terminal.
    proc::SpawnSpec spec;
    spec.path = opts.program;
    spec.argv.push_back(opts.program);
    spec.argv.insert(spec.argv.end(), opts.args.begin(), opts.args.end());
    // The family tag goes with the shell and everything it starts (see core/reaper.hpp); one
    // inherited from whoever started the application is replaced.
    const std::string family_key = std::string(proc::kFamilyVar) + "=";
    for (const auto& e : opts.env)
        if (e.compare(0, family_key.size(), family_key) != 0) spec.env.push_back(e);
    const std::string family = proc::new_family();
    spec.env.push_back(std::string(proc::kFamilyVar) + "=" + family);
    spec.fds = {{0, -1, slave, O_RDWR}, {1, 0, {}, 0}, {2, 0, {}, 0}};
    spec.cwd = opts.cwd;
    spec.group = proc::SpawnSpec::Group::Session;

    int err = 0;
    auto started = proc::spawn_process(spec, &err);
    if (!started) return failed(err);
    pid_t pid = *started;
    auto p = std::shared_ptr<PtyProcess>(new PtyProcess(master, pid));
    p->family_ = family;
    return p;
}

PtyProcess::~PtyProcess() {
    bool reaped;
    {
        std::lock_guard lk(mu_);
        reaped = reaped_;
    }
    if (!reaped) kill_and_reap();
    ::close(master_);
}

Status PtyProcess::resize(std::uint16_t rows, std::uint16_t cols) {
    struct winsize ws{};
    ws.ws_row = rows;
    ws.ws_col = cols;
    if (::ioctl(master_, TIOCSWINSZ, &ws) != 0) return fail(errno_text(errno));
    return {};
}

std::size_t PtyProcess::unread() const {
    int n = 0;
    if (::ioctl(master_, FIONREAD, &n) != 0 || n < 0) return 0;
    return static_cast<std::size_t>(n);
}

Status PtyProcess::write_all(std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(master_, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno_text(errno));
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

WaitStatus PtyProcess::wait() {
    WaitStatus out;
    // Wait without reaping, so the process id stays ours while signals may still be sent.
    siginfo_t info{};
    int rc;
    do rc = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT);
    while (rc < 0 && errno == EINTR);
    std::lock_guard lk(mu_);
    if (reaped_) {
        out.failed = true;
        return out;
    }
    int st = 0;
    pid_t r;
    do r = ::waitpid(pid_, &st, 0);
    while (r < 0 && errno == EINTR);
    reaped_ = true;
    proc::unregister_child(pid_);
    if (rc < 0 || r < 0) {
        out.failed = true;
    } else if (WIFEXITED(st)) {
        out.exited = true;
        out.code = WEXITSTATUS(st);
    } else if (WIFSIGNALED(st)) {
        out.signal = WTERMSIG(st);
    } else {
        out.failed = true;
    }
    return out;
}

bool PtyProcess::signal_group(int sig) {
    std::lock_guard lk(mu_);
    if (reaped_ || pid_ <= 0) return false;
    if (::killpg(pid_, sig) == 0) return true;
    return ::kill(pid_, sig) == 0;
}

void PtyProcess::kill_and_reap() {
    std::lock_guard lk(mu_);
    if (reaped_ || pid_ <= 0) return;
    ::killpg(pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
    int st;
    pid_t r;
    do r = ::waitpid(pid_, &st, 0);
    while (r < 0 && errno == EINTR);
    reaped_ = true;
    proc::unregister_child(pid_);
}

}  // namespace tovrin::terminal
