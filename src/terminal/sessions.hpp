// The live programs of the terminal host, one a node: each in its pseudo-terminal with its log
// and the locks that keep one resize and one writer at a time.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/lock.hpp"
#include "terminal/log.hpp"
#include "terminal/pty.hpp"
#include "terminal/records.hpp"

namespace tovrin::terminal {

// One live program in a pseudo-terminal.
struct Session {
    Session(std::string r, std::string i, LogWriter l, std::shared_ptr<PtyProcess> p)
        : root(std::move(r)), id(std::move(i)), log(std::move(l)), pty(std::move(p)),
          pid(static_cast<std::uint32_t>(pty->pid())) {}
    std::string root;
    std::string id;
    LogWriter log;
    std::shared_ptr<PtyProcess> pty;
    std::mutex master;  // resizing
    std::mutex writer;  // typed input: one writer at a time
    Guarded<std::string> input_line;  // what agents typed since the last line break
    std::uint32_t pid;
    std::atomic<bool> done{false};
};

class Sessions {
public:
    std::shared_ptr<Session> find(const std::string& root, const std::string& id) const;
    bool contains(const std::string& root, const std::string& id) const;
    // Registers the session under its node, replacing whatever was there.
    void add(const std::shared_ptr<Session>& s);
    // Removes the session only while it is still the one under its node; true when it was.
    bool remove(const std::shared_ptr<Session>& s);
    std::vector<std::shared_ptr<Session>> all() const;
    bool empty() const;

private:
    mutable Guarded<std::map<Key, std::shared_ptr<Session>>> map_;
};

}  // namespace tovrin::terminal
