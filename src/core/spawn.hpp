// Starting a program: a child that shares memory with its parent until it execs (as vfork
// does), started from one thread that lives as long as the process, with the
// parent-death signal set in the child, so that the child is killed when the application ends
// however it ends (a crash or SIGKILL included), and only then. The kernel sends that signal when
// the thread that started the child ends, which is why one long-lived thread starts them all.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace tovrin::proc {

struct SpawnSpec {
    // The program's path (already looked up) and its whole argv and environment.
    std::string path;
    std::vector<std::string> argv;
    std::vector<std::string> env;  // "NAME=value"

    struct FdAction {
        int fd;
        int source = -1;   // dup2(source, fd) when set
        std::string open;  // else open(open, flags) onto fd
        int flags = 0;
    };
    // Applied in order, after the new group or session is made; every other descriptor is closed.
    std::vector<FdAction> fds;
    std::optional<std::string> cwd;

    enum class Group { Inherit, Own, Session };
    Group group = Group::Inherit;
    // Signals left at their defaults in the child (every other keeps what exec gives it: handlers
    // reset, ignored ones stay ignored). Empty: every signal back to its default.
    std::vector<int> default_signals;
};

// Starts the program; the message is the system's text of what failed (in the child before the
// exec included), `errno_out` gets its number. The child's pid is registered as one of this
// process's own children (see reaper.hpp) until it is reaped.
Result<pid_t> spawn_process(const SpawnSpec& spec, int* errno_out = nullptr);

}  // namespace tovrin::proc
