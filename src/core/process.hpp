// Child processes: a program and its arguments (never a shell string), a folder, an
// environment, pipes that are always drained, an optional wall-clock limit, and a process
// group of its own so a stop reaches the grandchildren too. Children are always reaped.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace tovrin::proc {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class Env {
public:
    // A copy of the application's own environment.
    static Env inherit();
    static Env empty() { return Env(); }

    void set(const std::string& name, const std::string& value) { vars_[name] = value; }
    void unset(const std::string& name) { vars_.erase(name); }
    std::optional<std::string> get(const std::string& name) const;
    bool has(const std::string& name) const { return vars_.count(name) > 0; }
    const std::map<std::string, std::string>& vars() const { return vars_; }
    std::vector<std::string> entries() const;  // "NAME=value"

private:
    std::map<std::string, std::string> vars_;
};

struct Command {
    // A path, or a bare name looked up on the command's own PATH.
    std::string program;
    std::vector<std::string> args;
    std::optional<fs::path> cwd;
    Env env = Env::inherit();
    // A process group of its own, so a stop signals every descendant.
    bool own_group = true;
    // Tracked groups are stopped when the application shuts down (stop_tracked_groups).
    bool track = false;
};

enum class Stdio { Null, Pipe };

struct SpawnOptions {
    Stdio in = Stdio::Null;
    Stdio out = Stdio::Pipe;
    Stdio err = Stdio::Pipe;
};

struct ExitStatus {
    bool exited = false;  // ended by exiting: `code` holds the exit code
    int code = -1;
    int signal = 0;  // ended by this signal
};

// The first executable regular file named `name` in the folders of `path` (":"-joined).
std::optional<std::string> lookup(const std::string& name, const std::string& path);

class Child {
public:
    // On failure the message is the system's text; `errno_out` gets the error number.
    static Result<Child> spawn(const Command& cmd, const SpawnOptions& opts = {},
                               int* errno_out = nullptr);

    Child(Child&& o) noexcept;
    Child& operator=(Child&& o) noexcept;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    // Kills (the group, when it has one) and reaps a child that is still running.
    ~Child();

    pid_t pid() const { return pid_; }
    bool own_group() const { return own_group_; }
    // Its family tag: it and everything it starts carry it (see reaper.hpp).
    const std::string& family() const { return family_; }
    int in_fd() const { return in_; }
    int out_fd() const { return out_; }
    int err_fd() const { return err_; }
    // Hands the descriptor over to the caller, who then closes it.
    int release_out();
    int release_err();
    int release_in();
    void close_in();

    // Whether it has ended, without blocking; an error of the question itself is a message.
    Result<std::optional<ExitStatus>> try_wait();
    Result<ExitStatus> wait();
    bool reaped() const { return reaped_; }

    // Signals the group (or the child alone without one); nothing once it has been reaped.
    void signal(int sig);
    // SIGKILL, then reap.
    void kill_and_reap();

private:
    Child() = default;
    void close_all();
    pid_t pid_ = -1;
    std::string family_;
    int in_ = -1, out_ = -1, err_ = -1;
    bool own_group_ = false;
    bool tracked_ = false;
    bool reaped_ = false;
    ExitStatus status_;
};

struct RunOptions {
    std::optional<std::chrono::milliseconds> limit;
    std::chrono::milliseconds poll = 15ms;
    // Written to standard input, which is then closed; without it standard input is the null device.
    std::optional<std::string> input;
    bool capture_err = true;
    // After the program ends, how long to keep reading output that descendants still hold open.
    std::chrono::milliseconds drain = 2s;
    // Asked at every poll while the program runs; true stops it (its group is killed).
    std::function<bool()> cancel;
    // When the program ends, kill what is left of its process group at once, so a descendant
    // cannot hold its output open.
    bool end_group = false;
};

struct RunResult {
    enum class End { Exited, Signaled, TimedOut, StartFailed, WaitFailed };
    End end = End::StartFailed;
    int code = -1;
    int signal = 0;
    int start_errno = 0;
    // The cancel test stopped it: its group was killed, so it ended by SIGKILL.
    bool cancelled = false;
    std::string error;  // the system's text for StartFailed and WaitFailed
    std::string out;
    std::string err;
    bool success() const { return end == End::Exited && code == 0; }
};

// Runs the command to its end (or its limit, where the group is killed), reading both outputs.
RunResult run(const Command& cmd, const RunOptions& opts = {});

// "could not run {what}: {system text}"
std::string could_not_run(const std::string& what, const std::string& error);
// "{what} took longer than {seconds} seconds and was stopped."
std::string took_too_long(const std::string& what, std::chrono::milliseconds limit);

// Stops every tracked process group still alive: SIGTERM, then SIGKILL for those still there
// after `grace`. Answers once none is left or `grace` twice over has passed.
void stop_tracked_groups(std::chrono::milliseconds grace);
std::vector<pid_t> tracked_groups();

// The application ignores SIGPIPE (a closed pipe is an error value, not a death); children get
// the default back.
void ignore_sigpipe();

}  // namespace tovrin::proc
