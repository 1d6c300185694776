// Start-up, shared state and shutdown: the application handle with its managed state objects,
// the event fan-out that transports subscribe to, the setup step, deep links and the exit hook.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.hpp"
#include "app/dispatch.hpp"
#include "app/platform.hpp"
#include "core/events.hpp"

namespace tovrin::app {

using namespace std::chrono_literals;

// Sends every event to each subscribed transport (the window bridge, development host
// connections, the standard-output host). An event nobody listens to is dropped.
class EventHub : public EventSink {
public:
    using Token = std::uint64_t;
    Token subscribe(std::shared_ptr<EventSink> sink);
    void unsubscribe(Token token);
    void emit(std::string_view name, const OJson& payload) override;

private:
    std::mutex mu_;
    std::map<Token, std::shared_ptr<EventSink>> sinks_;
    Token next_ = 1;
};

// Deep links delivered before the interface took the queue, and whether it has.
class DeepLinkState {
public:
    // The queue keeps the newest links; older ones beyond this are dropped.
    static constexpr std::size_t kMaxPending = 100;

    // Under the lock: emits one "deep-link" event per link once the interface is ready,
    // otherwise queues them in order.
    void deliver(EventSink& events, const std::vector<std::string>& links);
    // Marks the interface ready and moves the queued links out, in arrival order.
    std::vector<std::string> take();

private:
    std::mutex mu_;
    std::deque<std::string> pending_;
    bool ready_ = false;
};

// A URL in its standard text form (scheme in lower case, surrounding blanks and embedded
// tabs and line breaks removed); none when the text has no scheme.
std::optional<std::string> url_text(std::string_view raw);

// Keeps the links that begin with "tovrin://", queues or emits them, then brings the main
// window forward (also when none was kept).
void deliver_links(App& app, const std::vector<std::string>& urls);
// Leaves the minimised state, shows and focuses the main window; failures are ignored.
void reveal_main(App& app);

// The assembled application without its window: the handle with the managed state objects,
// the event fan-out and the dispatcher. The desktop shell and the development hosts build one
// and drive it.
class Application {
public:
    // How long tracked children get after the terminate signal before they are killed.
    static constexpr std::chrono::milliseconds kStopGrace = 2s;

    explicit Application(Platform platform = {}, const std::vector<CommandDef>& table = command_table());
    ~Application();  // runs the exit hook if nobody did
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    App& app() { return *app_; }
    EventHub& events() { return *events_; }
    Dispatcher& dispatcher() { return *dispatcher_; }

    // The setup step: hands the kit's run plugin to agent detection, then delivers the links
    // the application was opened with (raw texts as the desktop gave them).
    void setup(const std::vector<std::string>& launch_urls = {});
    // A notice of URLs opened from outside while running (raw texts).
    void open_urls(const std::vector<std::string>& raw);

    // The exit hook: stops the terminal host, then every tracked child process group
    // (terminate, then kill after `grace`), then every process started from here that is still
    // there. Runs once; later calls wait for the first.
    void shutdown(std::chrono::milliseconds grace = kStopGrace);

private:
    std::shared_ptr<EventHub> events_;
    std::unique_ptr<App> app_;
    std::unique_ptr<Dispatcher> dispatcher_;
    std::once_flag shutdown_once_;
};

}  // namespace tovrin::app
