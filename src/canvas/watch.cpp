#include "canvas/watch.hpp"

#include <system_error>

#include "core/canvas_paths.hpp"
#include "core/paths.hpp"
#include "core/storage.hpp"
#include "core/text.hpp"

namespace tovrin::canvas {

struct TickQueue {
    std::mutex mu;
    std::condition_variable cv;
    std::size_t ticks = 0;
    bool closed = false;
};

TickSender::~TickSender() {
    if (!q_) return;
    {
        std::lock_guard lk(q_->mu);
        q_->closed = true;
    }
    q_->cv.notify_all();
}

void TickSender::send() {
    {
        std::lock_guard lk(q_->mu);
        ++q_->ticks;
    }
    q_->cv.notify_all();
}

TickReceiver::Next TickReceiver::next(std::optional<std::chrono::milliseconds> limit) {
    std::unique_lock lk(q_->mu);
    auto ready = [&] { return q_->ticks > 0 || q_->closed; };
    if (limit) {
        if (!q_->cv.wait_for(lk, *limit, ready)) return Next::Quiet;
    } else {
        q_->cv.wait(lk, ready);
    }
    if (q_->ticks > 0) {
        --q_->ticks;
        return Next::Tick;
    }
    return Next::Closed;
}

std::pair<TickSender, TickReceiver> tick_queue() {
    auto q = std::make_shared<TickQueue>();
    return {TickSender(q), TickReceiver(q)};
}

namespace {

std::optional<Json> composer_member(const Json& session) {
    if (!session.is_object()) return std::nullopt;
    auto it = session.find("composer");
    if (it == session.end()) return std::nullopt;
    return *it;
}

}  // namespace

std::optional<Json> session_composer(const fs::path& tovrin_folder) {
    auto text = read_file(tovrin_folder / "session.json");
    if (!text) return std::nullopt;
    auto v = parse_json(*text);
    if (!v) return std::nullopt;
    return composer_member(*v);
}

namespace {

// The last component of a path, skipping empty and "." components; none for a path that
// ends in ".." or is a root.
std::optional<std::string> final_name(const fs::path& p) {
    std::optional<std::string> last;
    for (const auto& c : p) {
        std::string s = c.string();
        if (s.empty() || s == ".") continue;
        last = s;
    }
    if (!last || *last == ".." || *last == "/") return std::nullopt;
    return last;
}

bool terminal_path(const fs::path& p) {
    bool after_tovrin = false;
    for (const auto& c : p) {
        if (after_tovrin && c == "terminal") return true;
        after_tovrin = c == ".tovrin";
    }
    auto name = final_name(p);
    return name && (starts_with(*name, "terminal.log") || starts_with(*name, ".terminal.log"));
}

bool hand_path(const fs::path& p) {
    auto name = final_name(p);
    return name && (*name == "hand.json" || starts_with(*name, ".hand.json."));
}

// session.json, or the temporary file of an atomic write of it: either may be the only trace
// of a rewrite, and both are judged by the composer the file holds when the report is handled.
bool session_path(const fs::path& p) {
    auto name = final_name(p);
    return name && (*name == "session.json" || starts_with(*name, ".session.json."));
}

template <class Pred>
bool all_paths(const FsReport& r, Pred pred) {
    for (const auto& p : r.paths)
        if (!pred(p)) return false;
    return true;
}

}  // namespace

ChangeFilter::ChangeFilter(TickSender sender, fs::path tovrin_folder)
    : sender_(std::move(sender)),
      folder_(std::move(tovrin_folder)),
      last_composer_(session_composer(folder_)) {}

void ChangeFilter::on_report(const FsReport& report) {
    if (report.error) return;
    if (report.paths.empty()) {
        sender_.send();
        return;
    }
    if (all_paths(report, terminal_path)) return;
    if (all_paths(report, hand_path)) return;
    if (all_paths(report, session_path)) {
        // A file that does not parse is one being written in place: the report of its
        // completion follows, and only that one is judged.
        std::optional<Json> now;
        if (auto text = read_file(folder_ / "session.json")) {
            auto v = parse_json(*text);
            if (!v) return;
            now = composer_member(*v);
        }
        {
            auto last = last_composer_.lock();
            if (*last == now) return;
            *last = std::move(now);
        }
        sender_.send();
        return;
    }
    sender_.send();
}

void fire_after_quiet(TickReceiver rx, std::shared_ptr<EventSink> events, std::string root,
                      std::chrono::milliseconds quiet) {
    auto fire = [&] {
        try {
            events->emit(kCanvasChanged, OJson(root));
        } catch (...) {
            // The interface may be gone; the next burst tries again.
        }
    };
    for (;;) {
        if (rx.next(std::nullopt) == TickReceiver::Next::Closed) return;
        for (;;) {
            auto n = rx.next(quiet);
            if (n == TickReceiver::Next::Tick) continue;
            fire();
            if (n == TickReceiver::Next::Closed) return;
            break;
        }
    }
}

Watchers::~Watchers() {
    std::lock_guard lk(mu_);
    for (auto& [root, w] : map_) {
        w.watcher.reset();
        if (w.debounce.joinable()) w.debounce.join();
    }
}

Status Watchers::watch(std::shared_ptr<EventSink> events, std::string_view root) {
    TRY(fs::path dir, project_root(root));
    TRY(const fs::path folder, canvas_folder(dir));
    TRY_VOID(nodes_folder(dir));
    std::error_code ec;
    fs::create_directories(folder / "nodes", ec);
    if (ec && !fs::is_directory(folder / "nodes"))
        return fail("could not create the canvas folder: " + errno_text(ec.value()));

    // Opening the canvas clears what writers killed in the middle of a write left behind.
    remove_stale_temps(folder);
    for (auto it = fs::directory_iterator(folder / "nodes", ec); !ec && it != fs::directory_iterator();
         it.increment(ec))
        if (inside_nodes(dir, it->path())) remove_stale_temps(it->path());

    std::lock_guard lk(mu_);
    if (auto it = map_.find(root); it != map_.end()) {
        ++it->second.uses;
        return {};
    }
    auto [tx, rx] = tick_queue();
    auto filter = std::make_shared<ChangeFilter>(std::move(tx), folder);
    auto made = make_fs_watcher([filter](const FsReport& r) { filter->on_report(r); });
    filter.reset();
    if (!made) return fail("could not watch the canvas: " + made.error());
    std::unique_ptr<FsWatcher> watcher = std::move(made).value();
    TRY_VOID(watcher->watch(folder, false));
    TRY_VOID(watcher->watch(folder / "nodes", true));

    Watch w;
    try {
        w.debounce = std::thread(fire_after_quiet, std::move(rx), std::move(events), std::string(root),
                                 quiet_);
    } catch (const std::system_error& e) {
        return fail(std::string("could not start the canvas watcher: ") + e.what());
    }
    w.watcher = std::move(watcher);
    w.uses = 1;
    map_.emplace(std::string(root), std::move(w));
    return {};
}

void Watchers::unwatch(std::string_view root) {
    std::thread ending;
    {
        std::lock_guard lk(mu_);
        auto it = map_.find(root);
        if (it == map_.end()) return;
        if (it->second.uses > 1) {
            --it->second.uses;
            return;
        }
        // Dropping the watcher releases the only sender, which ends the debounce thread
        // after one last event if a quiet period was running.
        it->second.watcher.reset();
        ending = std::move(it->second.debounce);
        map_.erase(it);
    }
    if (ending.joinable()) ending.join();
}

}  // namespace tovrin::canvas
