/*
 * Starts a program under test, gathers what it prints and gives it a throwaway desktop home to run
 * in. Running spawns the child and gives each output pipe a reader thread; both threads fill one
 * list of lines under a mutex and wake whoever waits on it. Tests wait for a line, then pass a
 * copy of the list to the page_report functions, which pick out the JSON. Desktop supplies the
 * environment for the child and reads back the links that its browser script recorded.
 */
#include "platform/harness.hpp"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>

#include "core/env.hpp"
#include "core/text.hpp"

namespace tovrin::test {

std::string studio_program() { return (fs::path(TOVRIN_BINARY_DIR) / "tovrin-studio").string(); }
std::string studio_test_program() { return (fs::path(TOVRIN_BINARY_DIR) / "tovrin-studio-test").string(); }
std::string studio_probe_program() { return (fs::path(TOVRIN_BINARY_DIR) / "tovrin-studio-probe").string(); }

namespace {

// Throws instead of returning an error, so Running's initializer list gets a started child or the
// constructor fails. The child leads its own process group, which lets the destructor kill its
// descendants too.
proc::Child spawn_or_throw(const std::string& program, const std::vector<std::string>& args, proc::Env env) {
    proc::Command cmd;
    cmd.program = program;
    cmd.args = args;
    cmd.env = std::move(env);
    cmd.own_group = true;
    auto child = proc::Child::spawn(cmd, proc::SpawnOptions{proc::Stdio::Null, proc::Stdio::Pipe, proc::Stdio::Pipe});
    if (!child) throw std::runtime_error("could not start " + program + ": " + child.error());
    return std::move(child).value();
}

}  // namespace

Running::Running(const std::string& program, const std::vector<std::string>& args, proc::Env env)
    : child_(spawn_or_throw(program, args, std::move(env))), pid_(child_.pid()) {
    int out = child_.release_out(), errfd = child_.release_err();
    // The threads start in the body, once the mutex, condition variable and buffers they use are
    // constructed. Each thread owns its descriptor from here and closes it when read() ends.
    out_reader_ = std::thread([this, out] { read(out, true); });
    err_reader_ = std::thread([this, errfd] { read(errfd, false); });
}

// The group is killed before the joins: a descendant still holding a pipe's write end would keep a
// reader from reaching end of file, and join would block.
Running::~Running() {
    ::killpg(pid_, SIGKILL);
    if (!child_.reaped()) (void)child_.wait();
    if (out_reader_.joinable()) out_reader_.join();
    if (err_reader_.joinable()) err_reader_.join();
}

// Lines of both outputs are kept in one list, in the order they arrive: WebKit writes the page's
// console to standard error.
void Running::read(int fd, bool out) {
    char buf[8192];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        // Taken only after the blocking read returns, so waiters can look at the lines while the
        // program is silent.
        std::lock_guard lk(mu_);
        if (!out) err_.append(buf, static_cast<std::size_t>(n));
        // One buffer per stream, so halves of lines from the two outputs never mix. After "ab\ncd"
        // arrives, "ab" is listed and "cd" stays here until its newline comes; an unended last
        // line never reaches lines_, though err_ has it for standard error.
        std::string& partial = out ? partial_out_ : partial_err_;
        partial.append(buf, static_cast<std::size_t>(n));
        for (std::size_t nl; (nl = partial.find('\n')) != std::string::npos;) {
            lines_.push_back(partial.substr(0, nl));
            partial.erase(0, nl + 1);
        }
        cv_.notify_all();
    }
    ::close(fd);
}

// Each wake scans from the first line, so output from before the call counts and repeating a call
// finds the same line. `pred` runs with mu_ held and must not call lines() or err().
std::optional<std::string> Running::wait_line(const std::function<bool(const std::string&)>& pred,
                                              std::chrono::milliseconds timeout) {
    std::unique_lock lk(mu_);
    std::optional<std::string> found;
    cv_.wait_for(lk, timeout, [&] {
        for (const auto& l : lines_)
            if (pred(l)) {
                found = l;
                return true;
            }
        return false;
    });
    return found;
}

std::vector<std::string> Running::lines() const {
    std::lock_guard lk(mu_);
    return lines_;
}

std::string Running::err() const {
    std::lock_guard lk(mu_);
    return err_;
}

std::optional<proc::ExitStatus> Running::wait_exit(std::chrono::milliseconds timeout) {
    std::optional<proc::ExitStatus> status;
    eventually([&] {
        auto r = child_.try_wait();
        if (r && *r) status = **r;
        // A child already reaped ends the wait even when no status was obtained.
        return status.has_value() || child_.reaped();
    }, timeout);
    return status;
}

// Reaches the program alone, not its group.
void Running::signal(int sig) { ::kill(pid_, sig); }

Desktop::Desktop() : home(dir.path() / "home"), opened(dir.path() / "opened.txt") {
    fs::create_directories(home / ".config");
    fs::create_directories(home / ".cache");
    auto apps = home / ".local/share/applications";
    fs::create_directories(apps);
    auto browser = dir.path() / "browser";
    write_script(browser, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + opened.string() + "'\n");
    write_file(apps / "test-browser.desktop",
               "[Desktop Entry]\nType=Application\nName=Test browser\nExec=" + browser.string() +
                   " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\nNoDisplay=true\n");
    write_file(home / ".config/mimeapps.list",
               "[Default Applications]\nx-scheme-handler/http=test-browser.desktop\n"
               "x-scheme-handler/https=test-browser.desktop\n");
}

proc::Env Desktop::env() const {
    auto env = proc::Env::inherit();
    env.set("HOME", home.string());
    env.set("XDG_CONFIG_HOME", (home / ".config").string());
    env.set("XDG_DATA_HOME", (home / ".local/share").string());
    env.set("XDG_CACHE_HOME", (home / ".cache").string());
    env.set("NO_AT_BRIDGE", "1");
    env.unset("TOVRIN_PROJECTS_DIR");
    env.unset("TOVRIN_TABS_FILE");
    return env;
}

// Only these four variables are set here; the others env() changes stay as they are in this
// process.
void Desktop::apply() {
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        applied_.push_back(std::make_unique<ScopedEnv>(name, env().get(name)));
}

std::vector<std::string> Desktop::opened_links() const {
    std::vector<std::string> out;
    for (auto& l : split(read_file(opened), '\n'))
        if (!l.empty()) out.push_back(l);
    return out;
}

std::vector<Json> page_reports(const std::vector<std::string>& lines) {
    static constexpr std::string_view kMark = "TOVRIN-TEST ";
    std::vector<Json> out;
    for (const auto& l : lines) {
        // The mark may stand anywhere in the line, so text printed before it does no harm. A line
        // whose remainder is not valid JSON is skipped.
        auto at = l.find(kMark);
        if (at == std::string::npos) continue;
        if (auto j = parse_json(std::string_view(l).substr(at + kMark.size()))) out.push_back(std::move(*j));
    }
    return out;
}

// Answers the earliest report of `step` when a page load has repeated it.
std::optional<Json> page_report(const std::vector<std::string>& lines, const std::string& step) {
    for (auto& r : page_reports(lines))
        if (r.value("step", "") == step) return r;
    return std::nullopt;
}

std::optional<std::string> no_display() {
    if (auto why = env_nonempty("TOVRIN_NO_DISPLAY")) return *why;
    if (!env_nonempty("DISPLAY")) return std::string("DISPLAY is not set (run the tests through CTest)");
    return std::nullopt;
}

}  // namespace tovrin::test
