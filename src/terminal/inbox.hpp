// The inboxes the terminal host serves: per project, how many watchers asked for it and the
// thread that polls it, and the agent requests being carried out (how many, and which ids).
#pragma once

#include <atomic>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/lock.hpp"
#include "terminal/records.hpp"
#include "terminal/threads.hpp"

namespace tovrin::terminal {

class Inbox {
public:
    // Counts one more watcher of the project's inbox. The first one gets the stop flag of a new
    // poller (claims an earlier run left in the inbox are removed first); later ones get none.
    std::shared_ptr<StopFlag> open(const std::string& root);
    // Keeps the poller's thread, unless the inbox was closed meanwhile.
    void attach(const std::string& root, const std::shared_ptr<StopFlag>& stop, std::thread thread);
    // Counts one watcher less; true when that was the last and the inbox is to be closed.
    bool release(const std::string& root);
    // Stops the poller and waits for it (unless called from it); false when not served.
    bool close(const std::string& root);
    bool serving(const std::string& root) const;
    std::vector<std::string> roots() const;

    // Agent requests carried out at once.
    bool full(std::size_t max) const { return active_ >= max; }
    void request_started() { ++active_; }
    void request_ended() { --active_; }
    // Marks a request id as being handled; false when it already is.
    bool handling(const std::string& root, const std::string& id);
    void handled(const std::string& root, const std::string& id);

private:
    struct Serving {
        std::shared_ptr<StopFlag> stop = std::make_shared<StopFlag>();
        std::optional<std::thread> thread;
        std::size_t count = 0;
    };
    mutable Guarded<std::map<std::string, Serving>> served_;
    Guarded<std::set<Key>> live_;
    std::atomic<std::size_t> active_{0};
};

}  // namespace tovrin::terminal
