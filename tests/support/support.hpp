// Helpers shared by the tests: temporary folders, file helpers, a recording event sink,
// and an environment variable set for the length of a scope.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/events.hpp"
#include "core/json.hpp"

namespace tovrin::test {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& rel) const { return path_ / rel; }
    std::string str() const { return path_.string(); }

private:
    fs::path path_;
};

void write_file(const fs::path& p, const std::string& content);
std::string read_file(const fs::path& p);
// The lines of a file that are not empty; none when there is no such file.
std::vector<std::string> file_lines(const fs::path& p);
// Writes an executable script (mode 755).
void write_script(const fs::path& p, const std::string& content);

// Sets (or with nullopt, unsets) a variable and restores the old value at scope end.
class ScopedEnv {
public:
    ScopedEnv(std::string name, std::optional<std::string> value);
    ~ScopedEnv();

private:
    std::string name_;
    std::optional<std::string> old_;
};

struct Event {
    std::string name;
    OJson payload;
};

class RecordingSink : public EventSink {
public:
    void emit(std::string_view name, const OJson& payload) override;
    std::vector<Event> events() const;
    std::vector<Event> named(const std::string& name) const;
    void clear();
    // Waits until pred holds for the recorded events, or the timeout passes.
    bool wait_for(const std::function<bool(const std::vector<Event>&)>& pred,
                  std::chrono::milliseconds timeout);

private:
    mutable std::mutex mu_;
    std::condition_variable cv_;
    std::vector<Event> events_;
};

// Keeps what a run sends. Like a transport, it keeps lines sent with more to come out of
// lines() until the next send() or flush().
class RecordingChannel : public Channel {
public:
    bool send(std::string line) override;
    bool send_more(std::string_view line) override;
    void flush() override;
    std::vector<std::string> lines() const;
    // How many lines came with more to come.
    std::size_t sent_with_more() const;
    bool wait_for(const std::function<bool(const std::vector<std::string>&)>& pred,
                  std::chrono::milliseconds timeout);

private:
    mutable std::mutex mu_;
    std::condition_variable cv_;
    std::vector<std::string> lines_;
    std::vector<std::string> held_;
    std::size_t with_more_ = 0;
};

// Runs a shell command line and answers its standard output (for checks in tests only).
std::string sh(const std::string& command_line);
// True when the process has ended: gone, or a zombie its new parent has not reaped yet (an
// orphan's reaper may be slow to do so, or never do it in a container).
bool process_gone(int pid);
// True when no process with this group id is left, zombies aside.
bool group_gone(int pgid);
// Polls `pred` until true or timeout.
bool eventually(const std::function<bool()>& pred, std::chrono::milliseconds timeout);

}  // namespace tovrin::test
