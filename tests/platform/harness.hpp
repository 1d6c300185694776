// Helpers of the platform tests: a program started in a process group of its own with its
// output collected line by line, the test programs' paths, and a temporary home set up as a
// desktop session (data folders, a recording stand-in for the web browser).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/json.hpp"
#include "core/process.hpp"
#include "support/support.hpp"

namespace tovrin::test {

using namespace std::chrono_literals;

// The application, and the application built with the test page.
std::string studio_program();
std::string studio_test_program();
// The application with the real interface and tests/platform/probe.js reporting its screens.
std::string studio_probe_program();

class Running {
public:
    Running(const std::string& program, const std::vector<std::string>& args, proc::Env env);
    ~Running();  // kills what is left of its group
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;

    pid_t pid() const { return pid_; }
    // Waits for a line of output (standard output or error) that `pred` accepts; answers it.
    std::optional<std::string> wait_line(const std::function<bool(const std::string&)>& pred,
                                         std::chrono::milliseconds timeout);
    std::vector<std::string> lines() const;
    std::string err() const;
    // Waits for the program to end; none when it is still running at the timeout.
    std::optional<proc::ExitStatus> wait_exit(std::chrono::milliseconds timeout);
    void signal(int sig);

private:
    void read(int fd, bool out);
    proc::Child child_;
    pid_t pid_;
    mutable std::mutex mu_;
    std::condition_variable cv_;
    std::vector<std::string> lines_;
    std::string partial_out_, partial_err_, err_;
    std::thread out_reader_, err_reader_;
};

// A temporary home with XDG folders; https links open in a stand-in browser that appends each
// address to `opened`.
struct Desktop {
    TempDir dir;
    fs::path home, opened;
    Desktop();
    proc::Env env() const;
    // Puts the same variables into this process's environment for the life of the object.
    void apply();
    std::vector<std::string> opened_links() const;

private:
    std::vector<std::unique_ptr<ScopedEnv>> applied_;
};

// The reports the test page writes ("TOVRIN-TEST {json}"), in order.
std::vector<Json> page_reports(const std::vector<std::string>& lines);
std::optional<Json> page_report(const std::vector<std::string>& lines, const std::string& step);

// Asks the top-level window of process `pid` to close, as a window manager's close button does.
bool close_window_of(pid_t pid);
// Drags the text/uri-list `uri_list` onto the shown window of process `pid` and drops it at
// (x, y) of that window, as a file manager does (the X drag-and-drop protocol). Answers "" once
// the window has finished the drop, else what went wrong.
std::string drop_uris_on(pid_t pid, int x, int y, const std::string& uri_list, std::chrono::milliseconds timeout);

// Why the window tests cannot run here, or none when a display is present.
std::optional<std::string> no_display();

}  // namespace tovrin::test
