/*
 * Gives the tests folders and variables that undo themselves, recorders for what the host sends,
 * and checks on processes. The recorders append under a mutex, wake waiters through a condition
 * variable and hand out copies, so host threads can go on recording while a test inspects a
 * snapshot. The process checks first send a null signal and then look in /proc, because a zombie
 * still accepts signals.
 */
#include "support/support.hpp"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace tovrin::test {

TempDir::TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "tovrin-test-XXXXXX").string();
    // mkdtemp replaces the X's in place, so tmpl holds the real name afterwards.
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    // Canonical, so comparisons with resolved paths hold.
    path_ = fs::canonical(tmpl);
}

TempDir::~TempDir() {
    std::error_code ec;
    // A test may have taken away its own rights to the folder, which would stop the removal.
    // Errors go to ec because a destructor must not throw.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

void write_file(const fs::path& p, const std::string& content) {
    fs::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f << content;
}

std::string read_file(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

std::vector<std::string> file_lines(const fs::path& p) {
    std::vector<std::string> out;
    std::error_code ec;
    if (!fs::exists(p, ec)) return out;
    std::string text = read_file(p);
    std::size_t start = 0;
    // Empty lines are skipped and a last line needs no line break: "a\n\nb" gives "a" and "b".
    while (start < text.size()) {
        std::size_t nl = text.find('\n', start);
        if (nl == std::string::npos) nl = text.size();
        if (nl > start) out.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    return out;
}

void write_script(const fs::path& p, const std::string& content) {
    write_file(p, content);
    fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec);
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    // Copied before setenv, which may invalidate the pointer. old_ stays unset for a variable that
    // did not exist, so the destructor removes it instead of leaving it empty.
    if (const char* o = std::getenv(name_.c_str())) old_ = o;
    if (value)
        ::setenv(name_.c_str(), value->c_str(), 1);
    else
        ::unsetenv(name_.c_str());
}

ScopedEnv::~ScopedEnv() {
    if (old_)
        ::setenv(name_.c_str(), old_->c_str(), 1);
    else
        ::unsetenv(name_.c_str());
}

void RecordingSink::emit(std::string_view name, const OJson& payload) {
    {
        std::lock_guard lk(mu_);
        events_.push_back({std::string(name), payload});
    }
    cv_.notify_all();
}

std::vector<Event> RecordingSink::events() const {
    std::lock_guard lk(mu_);
    return events_;
}

std::vector<Event> RecordingSink::named(const std::string& name) const {
    std::vector<Event> out;
    // events() answers a copy, so mu_ is not held while filtering.
    for (auto& e : events())
        if (e.name == name) out.push_back(e);
    return out;
}

void RecordingSink::clear() {
    std::lock_guard lk(mu_);
    events_.clear();
}

bool RecordingSink::wait_for(const std::function<bool(const std::vector<Event>&)>& pred,
                             std::chrono::milliseconds timeout) {
    std::unique_lock lk(mu_);
    // pred runs with mu_ held, so it must not call this sink's own methods: they would lock the
    // same mutex again.
    return cv_.wait_for(lk, timeout, [&] { return pred(events_); });
}

bool RecordingChannel::send(std::string line) {
    {
        std::lock_guard lk(mu_);
        // Held lines go first to keep the sending order: send_more("a") and then send("b") gives
        // "a", "b".
        for (auto& h : held_) lines_.push_back(std::move(h));
        held_.clear();
        lines_.push_back(std::move(line));
    }
    cv_.notify_all();
    return true;
}

bool RecordingChannel::send_more(std::string_view line) {
    std::lock_guard lk(mu_);
    // No waiter is woken, since lines_, which wait_for() looks at, has not changed.
    held_.emplace_back(line);
    ++with_more_;
    return true;
}

void RecordingChannel::flush() {
    {
        std::lock_guard lk(mu_);
        for (auto& h : held_) lines_.push_back(std::move(h));
        held_.clear();
    }
    cv_.notify_all();
}

std::size_t RecordingChannel::sent_with_more() const {
    std::lock_guard lk(mu_);
    return with_more_;
}

std::vector<std::string> RecordingChannel::lines() const {
    std::lock_guard lk(mu_);
    return lines_;
}

bool RecordingChannel::wait_for(const std::function<bool(const std::vector<std::string>&)>& pred,
                                std::chrono::milliseconds timeout) {
    std::unique_lock lk(mu_);
    return cv_.wait_for(lk, timeout, [&] { return pred(lines_); });
}

std::string sh(const std::string& command_line) {
    std::string out;
    FILE* p = ::popen(command_line.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
    return out;
}

namespace {

// The state letter and process group of /proc/<pid>/stat; none when the process is gone (also
// when it ends between opening the file and reading it, which a stream would throw for).
std::optional<std::pair<char, long>> proc_stat(const std::string& pid) {
    int fd = ::open(("/proc/" + pid + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    char buf[1024];
    ssize_t n = ::read(fd, buf, sizeof buf);
    ::close(fd);
    if (n <= 0) return std::nullopt;
    std::string stat(buf, static_cast<std::size_t>(n));
    // The program name stands in parentheses and may itself hold spaces or a ')', so fields are
    // counted from the last one: "7 (a) b) S 1 7" gives state S, parent 1, group 7.
    auto close = stat.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream rest(stat.substr(close + 1));
    char state = 0;
    long ppid = 0, pgrp = 0;
    if (!(rest >> state >> ppid >> pgrp)) return std::nullopt;
    return std::pair{state, pgrp};
}

}  // namespace

bool process_gone(int pid) {
    if (::kill(pid, 0) != 0) return true;
    auto st = proc_stat(std::to_string(pid));
    return !st || st->first == 'Z' || st->first == 'X';
}

bool group_gone(int pgid) {
    if (::killpg(pgid, 0) != 0) return true;
    // killpg also succeeds for a group of zombies alone, so the members' states decide. Names that
    // are not all digits, such as "self", are no processes.
    for (const auto& e : fs::directory_iterator("/proc")) {
        auto name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        auto st = proc_stat(name);
        if (st && st->second == pgid && st->first != 'Z' && st->first != 'X') return false;
    }
    return true;
}

bool eventually(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
    auto until = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < until) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // One more try after the deadline catches a change during the last sleep, and makes a zero
    // timeout still test once.
    return pred();
}

}  // namespace tovrin::test
