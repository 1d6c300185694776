// The pseudo-terminal facility: a program started on the slave side of a new pair, as the
// leader of a new session whose controlling terminal is that pair, so its process group id is
// its pid. This process keeps only the master side (close-on-exec, like every descriptor here).
// The class is the terminal's; its Linux implementation is platform/pty_posix.cpp.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/result.hpp"

namespace tovrin::terminal {

// How a program ended: an exit code, or the signal that ended it, or a failed wait.
struct WaitStatus {
    bool exited = false;
    int code = 0;
    int signal = 0;
    bool failed = false;
};

class PtyProcess {
public:
    struct Options {
        std::string program;
        std::vector<std::string> args;  // after argv[0], which is the program
        std::string cwd;
        std::vector<std::string> env;  // "NAME=value", the whole environment
        std::uint16_t rows = 32;
        std::uint16_t cols = 120;
    };

    // Opens a pair of the given size and starts the program; the message is the system's text.
    static Result<std::shared_ptr<PtyProcess>> spawn(const Options& opts);

    PtyProcess(const PtyProcess&) = delete;
    PtyProcess& operator=(const PtyProcess&) = delete;
    // A child that was never reaped is killed with its group and reaped.
    ~PtyProcess();

    pid_t pid() const { return pid_; }
    // The family tag the program and everything it starts carry (see core/reaper.hpp).
    const std::string& family() const { return family_; }
    // The master side: reading gives the program's output, writing is typed input.
    int master() const { return master_; }

    Status resize(std::uint16_t rows, std::uint16_t cols);
    // Output the program wrote that nobody has read from the master side yet, in bytes.
    std::size_t unread() const;
    Status write_all(std::string_view bytes);

    // Blocks until the program has ended, then reaps it. Signals sent meanwhile still reach
    // its group; once it is reaped no signal is sent any more, so a reused process id is safe.
    WaitStatus wait();
    // Sends `sig` to the process group (or to the child alone when the group cannot be
    // signalled) unless the child was already reaped. False when nothing was sent.
    bool signal_group(int sig);
    // SIGKILL to the group, then reap (for a start that fails after the spawn).
    void kill_and_reap();

private:
    PtyProcess(int master, pid_t pid) : master_(master), pid_(pid) {}
    int master_;
    pid_t pid_;
    std::string family_;
    std::mutex mu_;  // guards reaped_ against signals
    bool reaped_ = false;
};

}  // namespace tovrin::terminal
