/*
 * Starts a program on a new pseudo-terminal and handles its input, size, signals and end. spawn()
 * sizes the pair, starts the child and hands the master descriptor and pid to a PtyProcess. From
 * then on reaped_, guarded by mu_, decides whether the pid may still be used: wait() and
 * kill_and_reap() set it, and signal_group() sends nothing once it is set. The destructor kills
 * and reaps a child that is still unreaped, then closes the master.
 */
#include "terminal/pty.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "core/text.hpp"

namespace tovrin::terminal {

Result<std::shared_ptr<PtyProcess>> PtyProcess::spawn(const Options& opts) {
    int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) return fail(errno_text(errno));
    // Failures after the open go through here so that the master is closed. The error number comes
    // in as an argument, read before close() can change errno.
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
    // The size is set before the program starts, so its first query already sees it.
    if (::ioctl(master, TIOCSWINSZ, &ws) != 0) return failed(errno);

    // The child becomes a session leader first and then opens the slave without O_NOCTTY,
    // which makes the pair its controlling terminal.
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, slave, O_RDWR, 0);
    posix_spawn_file_actions_adddup2(&fa, 0, 1);
    posix_spawn_file_actions_adddup2(&fa, 0, 2);
    posix_spawn_file_actions_addchdir_np(&fa, opts.cwd.c_str());
    posix_spawn_file_actions_addclosefrom_np(&fa, 3);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Ignored signals and the signal mask survive exec, so both are reset; otherwise the program
    // could start with, say, SIGINT ignored or blocked.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setsigmask(&attr, &none);

    std::vector<std::string> argv_s{opts.program};
    argv_s.insert(argv_s.end(), opts.args.begin(), opts.args.end());
    std::vector<char*> argv;
    // These pointers refer into argv_s, so it must not change until posix_spawn has returned; the
    // same holds for env_s below.
    for (auto& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_s = opts.env;
    std::vector<char*> envp;
    for (auto& e : env_s) envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, opts.program.c_str(), &fa, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return failed(rc);
    return std::shared_ptr<PtyProcess>(new PtyProcess(master, pid));
}

PtyProcess::~PtyProcess() {
    bool reaped;
    {
        std::lock_guard lk(mu_);
        reaped = reaped_;
    }
    // kill_and_reap() locks mu_ itself and the mutex is not recursive, so the lock above is
    // released first.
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

Status PtyProcess::write_all(std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(master_, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno_text(errno));
        }
        // A write may take only part of the bytes; the loop goes on with the rest.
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
        // kill_and_reap() or an earlier wait() has already taken the status, so there is none left
        // to report.
        out.failed = true;
        return out;
    }
    int st = 0;
    pid_t r;
    do r = ::waitpid(pid_, &st, 0);
    while (r < 0 && errno == EINTR);
    reaped_ = true;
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
    // A pid of 0 would make killpg signal this process's own group.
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
}

}  // namespace tovrin::terminal
