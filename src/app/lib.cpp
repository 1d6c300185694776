#include "app/lib.hpp"

#include "canvas/canvas.hpp"
#include "canvas/watch.hpp"
#include "terminal/host.hpp"
#include "agents/detect.hpp"
#include "agents/kit.hpp"
#include "runs/orch.hpp"
#include "runs/prompt.hpp"
#include "runs/runs.hpp"

#include "core/process.hpp"
#include "core/reaper.hpp"
#include "core/text.hpp"

namespace tovrin::app {

EventHub::Token EventHub::subscribe(std::shared_ptr<EventSink> sink) {
    std::lock_guard lk(mu_);
    Token t = next_++;
    sinks_.emplace(t, std::move(sink));
    return t;
}

void EventHub::unsubscribe(Token token) {
    std::lock_guard lk(mu_);
    sinks_.erase(token);
}

void EventHub::emit(std::string_view name, const OJson& payload) {
    std::vector<std::shared_ptr<EventSink>> sinks;
    {
        std::lock_guard lk(mu_);
        sinks.reserve(sinks_.size());
        for (auto& [t, s] : sinks_) sinks.push_back(s);
    }
    for (auto& s : sinks) {
        try {
            s->emit(name, payload);
        } catch (...) {
            // One transport failing does not keep the event from the others.
        }
    }
}

void DeepLinkState::deliver(EventSink& events, const std::vector<std::string>& links) {
    std::lock_guard lk(mu_);
    for (const auto& link : links) {
        if (ready_) {
            try {
                events.emit("deep-link", OJson(link));
            } catch (...) {
            }
            continue;
        }
        pending_.push_back(link);
        if (pending_.size() > kMaxPending) pending_.pop_front();
    }
}

std::vector<std::string> DeepLinkState::take() {
    std::lock_guard lk(mu_);
    ready_ = true;
    std::vector<std::string> out(std::make_move_iterator(pending_.begin()),
                                 std::make_move_iterator(pending_.end()));
    pending_.clear();
    return out;
}

std::optional<std::string> url_text(std::string_view raw) {
    auto blank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    while (!raw.empty() && blank(raw.front())) raw.remove_prefix(1);
    while (!raw.empty() && blank(raw.back())) raw.remove_suffix(1);
    std::string s;
    s.reserve(raw.size());
    for (char c : raw)
        if (c != '\t' && c != '\n' && c != '\r') s.push_back(c);
    auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (s.empty() || !alpha(s[0])) return std::nullopt;
    std::size_t i = 1;
    while (i < s.size() && (alpha(s[i]) || digit(s[i]) || s[i] == '+' || s[i] == '-' || s[i] == '.')) ++i;
    if (i >= s.size() || s[i] != ':') return std::nullopt;
    for (std::size_t k = 0; k < i; ++k)
        if (s[k] >= 'A' && s[k] <= 'Z') s[k] = static_cast<char>(s[k] - 'A' + 'a');
    return s;
}

void reveal_main(App& app) {
    const auto& window = app.platform().window;
    if (!window) return;
    (void)window->unminimize();
    (void)window->show();
    (void)window->focus();
}

void deliver_links(App& app, const std::vector<std::string>& urls) {
    std::vector<std::string> kept;
    for (const auto& u : urls)
        if (starts_with(u, "tovrin://")) kept.push_back(u);
    if (!kept.empty()) app.state<DeepLinkState>().deliver(app.events(), kept);
    reveal_main(app);
}

Application::Application(Platform platform, const std::vector<CommandDef>& table)
    : events_(std::make_shared<EventHub>()),
      app_(std::make_unique<App>(events_, std::move(platform))) {
    // Descendants that outlive their parents become this process's children, so that they can
    // be ended with the rest (see core/reaper.hpp).
    proc::become_subreaper();
    // The managed state objects, in this order.
    app_->manage(std::make_shared<DeepLinkState>());
    app_->manage(std::make_shared<canvas::Watchers>());
    runs::Settings run_settings;
    run_settings.kit = agents::find_kit();
    app_->manage(std::make_shared<runs::Runs>(std::move(run_settings)));
    app_->manage(std::make_shared<terminal::Terminals>(
        [](const std::string& root, const std::string& id) { return canvas::remove_node_at(root, id); }));
    // The orchestrator's host calls reach the terminal host.
    App* app = app_.get();
    auto host = [app] { return app->state<terminal::Terminals>().host(app->events_ptr()); };
    app_->manage(std::make_shared<runs::Sidecar>(runs::SidecarHost{
        [host](const std::string& id, bool allow) { return host().resolve_approval_by_id(id, allow); },
        [host](const std::string& root) { host().serve(root); }}));
    dispatcher_ = std::make_unique<Dispatcher>(*app_, table);
}

Application::~Application() { shutdown(); }

void Application::setup(const std::vector<std::string>& launch_urls) {
    // Agent detection reports the run plugin of the kit the runs found.
    agents::set_run_plugin_lookup([kit = app_->state<runs::Runs>().settings().kit] { return runs::run_plugin_dir(kit); });
    if (!launch_urls.empty()) open_urls(launch_urls);
}

void Application::open_urls(const std::vector<std::string>& raw) {
    std::vector<std::string> urls;
    for (const auto& r : raw)
        if (auto u = url_text(r)) urls.push_back(std::move(*u));
    deliver_links(*app_, urls);
}

void Application::shutdown(std::chrono::milliseconds grace) {
    std::call_once(shutdown_once_, [&] {
        app_->state<terminal::Terminals>().shutdown();
        // Agent runs, Codex turns, design checks and the orchestrator run in tracked groups:
        // left alive they would go on changing the project after the application quit.
        proc::stop_tracked_groups(grace);
        // Then every process started from here that is still there, wherever it went: children
        // that left their group or session, or outlived the program that started them.
        proc::end_all_families(grace);
    });
}

}  // namespace tovrin::app
