#include "core/spawn.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "core/reaper.hpp"
#include "core/text.hpp"

#if defined(__SANITIZE_ADDRESS__)
#define TOVRIN_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TOVRIN_ADDRESS_SANITIZER 1
#endif
#endif

#ifndef CLOSE_RANGE_CLOEXEC
#define CLOSE_RANGE_CLOEXEC (1U << 2)
#endif

namespace tovrin::proc {

namespace {

// The one thread every child is forked from; it never ends before the process does.
class Spawner {
public:
    void run(std::function<void()> task) {
        std::packaged_task<void()> job(std::move(task));
        auto done = job.get_future();
        {
            std::lock_guard lk(mu_);
            if (!started_) {
                std::thread([this] { loop(); }).detach();
                started_ = true;
            }
            queue_.push_back(std::move(job));
        }
        cv_.notify_one();
        done.get();
    }

private:
    void loop() {
        for (;;) {
            std::packaged_task<void()> job;
            {
                std::unique_lock lk(mu_);
                cv_.wait(lk, [&] { return !queue_.empty(); });
                job = std::move(queue_.front());
                queue_.pop_front();
            }
            job();
        }
    }
    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<std::packaged_task<void()>> queue_;
    bool started_ = false;
};

Spawner& spawner() {
    // Never destroyed: the thread may still wait on it while the process exits.
    static Spawner* s = new Spawner();
    return *s;
}

// In the child, between its start and exec. It shares the spawning thread's memory (that thread
// is suspended until the exec or the child's end) and runs on a stack of its own: only system
// calls here, nothing that allocates, locks or leaves state behind.
[[noreturn]] void child_side(const SpawnSpec& spec, char* const* argv, char* const* envp, int report,
                             pid_t parent) {
    auto die = [&](int err) {
        while (::write(report, &err, sizeof err) < 0 && errno == EINTR) {
        }
        ::_exit(127);
    };
    if (spec.group == SpawnSpec::Group::Session && ::setsid() < 0) die(errno);
    if (spec.group == SpawnSpec::Group::Own && ::setpgid(0, 0) < 0) die(errno);
    // Ends with the application; a parent that is already gone means the signal was missed.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);

    for (const auto& a : spec.fds) {
        if (a.source >= 0) {
            if (a.source == a.fd) {
                ::fcntl(a.fd, F_SETFD, 0);
            } else if (::dup2(a.source, a.fd) < 0) {
                die(errno);
            }
        } else {
            int f = ::open(a.open.c_str(), a.flags | O_CLOEXEC);
            if (f < 0) die(errno);
            if (f != a.fd) {
                if (::dup2(f, a.fd) < 0) die(errno);
                ::close(f);
            } else {
                ::fcntl(f, F_SETFD, 0);
            }
        }
    }
    if (spec.cwd && ::chdir(spec.cwd->c_str()) != 0) die(errno);
    // Nothing else of this process leaks into the program.
    if (::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) != 0)
        for (int fd = 3; fd < 4096; ++fd)
            if (fd != report) ::fcntl(fd, F_SETFD, FD_CLOEXEC);

    // Every signal is blocked here (the spawning thread blocked them before the child began).
    // A handler of the application must never run in the child, on memory it shares with the
    // parent: each goes back to the default before the signals are let in (exec would reset
    // them anyway; ignored signals stay ignored unless they are to be defaults).
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    for (int s = 1; s < NSIG; ++s) {
        if (s == SIGKILL || s == SIGSTOP) continue;
        struct sigaction cur {};
        if (::sigaction(s, nullptr, &cur) == 0 && cur.sa_handler != SIG_DFL && cur.sa_handler != SIG_IGN)
            ::sigaction(s, &dfl, nullptr);
    }
    if (spec.default_signals.empty()) {
        for (int s = 1; s < NSIG; ++s)
            if (s != SIGKILL && s != SIGSTOP) ::sigaction(s, &dfl, nullptr);
    } else {
        for (int s : spec.default_signals) ::sigaction(s, &dfl, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);

    ::execve(spec.path.c_str(), argv, envp);
    die(errno);
    ::_exit(127);
}

struct ChildStart {
    const SpawnSpec* spec;
    char* const* argv;
    char* const* envp;
    int report;
    pid_t parent;
};

int child_entry(void* arg) {
    const auto* c = static_cast<const ChildStart*>(arg);
    child_side(*c->spec, c->argv, c->envp, c->report, c->parent);
}

#if !TOVRIN_ADDRESS_SANITIZER
// The child's stack until it execs: one is enough, as children start one at a time, from the
// spawning thread.
void* child_stack_top() {
    static constexpr std::size_t kSize = std::size_t{256} << 10;
    alignas(64) static char stack[kSize];
    return stack + kSize;
}
#endif

}  // namespace

Result<pid_t> spawn_process(const SpawnSpec& spec, int* errno_out) {
    std::vector<std::string> argv_s = spec.argv, env_s = spec.env;
    std::vector<char*> argv, envp;
    for (auto& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env_s) envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t pid = -1;
    int err = 0;
    try {
        spawner().run([&] {
            int report[2];
            if (::pipe2(report, O_CLOEXEC) != 0) {
                err = errno;
                return;
            }
            // The child shares this thread's memory until it execs (no copy of the process's
            // page tables, and no copy-on-write faults for the parent afterwards); this thread
            // waits meanwhile. Signals stay blocked until the child has set its own.
            ChildStart start{&spec, argv.data(), envp.data(), report[1], ::getpid()};
            sigset_t all, before;
            sigfillset(&all);
            ::pthread_sigmask(SIG_SETMASK, &all, &before);
#if TOVRIN_ADDRESS_SANITIZER
            // The address sanitizer cannot follow a child onto a stack of its own: a copy it is.
            pid = ::fork();
            if (pid == 0) child_entry(&start);
#else
            pid = ::clone(child_entry, child_stack_top(), CLONE_VM | CLONE_VFORK | SIGCHLD, &start);
#endif
            const int clone_err = errno;
            ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
            if (pid < 0) err = clone_err;
            ::close(report[1]);
            if (pid > 0) {
                register_child(pid);
                int child_err = 0;
                ssize_t n;
                do n = ::read(report[0], &child_err, sizeof child_err);
                while (n < 0 && errno == EINTR);
                if (n == static_cast<ssize_t>(sizeof child_err)) {
                    // The program never started: reap what is left of the child.
                    err = child_err;
                    int st;
                    while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
                    }
                    unregister_child(pid);
                    pid = -1;
                }
            }
            ::close(report[0]);
        });
    } catch (const std::exception&) {
        err = EAGAIN;  // no thread to start it from
    }
    if (pid > 0) return pid;
    if (errno_out) *errno_out = err;
    return fail(errno_text(err));
}

}  // namespace tovrin::proc
