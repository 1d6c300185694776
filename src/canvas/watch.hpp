// The canvas watcher: watches a project's `.tovrin` folder, drops the reports that only concern
// files which change often without changing the canvas (terminal logs and inbox, hand-edit
// records, session rewrites that keep the composer), and sends "canvas-changed" with the root
// text once 120 ms have passed without a further relevant report. Callers of one root text
// share one watch, counted by its uses.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "canvas/watcher.hpp"
#include "core/events.hpp"
#include "core/json.hpp"
#include "core/lock.hpp"
#include "core/result.hpp"

namespace tovrin::canvas {

inline constexpr std::string_view kCanvasChanged = "canvas-changed";
inline constexpr std::chrono::milliseconds kQuiet{120};

// The member "composer" of the object in `<tovrin_folder>/session.json`, any JSON value (null
// included); none when the file cannot be read, is not JSON or not an object, or has no such member.
std::optional<Json> session_composer(const fs::path& tovrin_folder);

// A queue of ticks without data, one sender and one receiver. It counts as closed for the
// receiver once the sender is gone and every tick sent before has been taken.
struct TickQueue;

class TickSender {
public:
    explicit TickSender(std::shared_ptr<TickQueue> q) : q_(std::move(q)) {}
    TickSender(TickSender&&) = default;
    TickSender& operator=(TickSender&&) = delete;
    ~TickSender();
    void send();

private:
    std::shared_ptr<TickQueue> q_;
};

class TickReceiver {
public:
    enum class Next { Tick, Quiet, Closed };
    explicit TickReceiver(std::shared_ptr<TickQueue> q) : q_(std::move(q)) {}
    // Takes one tick, waiting at most `limit` (forever without one): Quiet when the time passed.
    Next next(std::optional<std::chrono::milliseconds> limit);

private:
    std::shared_ptr<TickQueue> q_;
};

std::pair<TickSender, TickReceiver> tick_queue();

// The handler of one watch's reports: decides which reports are relevant and ticks for them.
class ChangeFilter {
public:
    // Reads the composer of the session file now, as the one last seen.
    ChangeFilter(TickSender sender, fs::path tovrin_folder);
    void on_report(const FsReport& report);

private:
    TickSender sender_;
    fs::path folder_;
    Guarded<std::optional<Json>> last_composer_;
};

// The body of a watch's debounce thread: one event per burst of ticks, `quiet` after its last
// tick; one last event when the queue closes during a quiet period, then it ends.
void fire_after_quiet(TickReceiver rx, std::shared_ptr<EventSink> events, std::string root,
                      std::chrono::milliseconds quiet = kQuiet);

// Every watched project, keyed by the root text exactly as the interface sent it.
class Watchers {
public:
    // `quiet`: how long a watch waits after a change before it sends the event.
    explicit Watchers(std::chrono::milliseconds quiet = kQuiet) : quiet_(quiet) {}
    ~Watchers();
    Watchers(const Watchers&) = delete;
    Watchers& operator=(const Watchers&) = delete;

    // Checks the root, creates `.tovrin/nodes`, and watches the project or counts one more use.
    Status watch(std::shared_ptr<EventSink> events, std::string_view root);
    // One use less; the last one stops the watch. Unknown roots are ignored.
    void unwatch(std::string_view root);

private:
    struct Watch {
        std::unique_ptr<FsWatcher> watcher;
        std::thread debounce;
        std::size_t uses = 0;
    };
    std::chrono::milliseconds quiet_;
    std::mutex mu_;
    std::map<std::string, Watch, std::less<>> map_;
};

}  // namespace tovrin::canvas
