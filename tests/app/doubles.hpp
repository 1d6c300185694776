// Stand-ins for the desktop services: an opener that records links, dialogs that answer from a
// script, and a window that counts the requests it gets.
#pragma once

#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "app/platform.hpp"

namespace tovrin::app::test {

// The lock lets a test read the list while another thread is opening links.
class RecordingOpener : public Opener {
public:
    // Set this before other threads can call open, as the lock does not cover writes made from
    // outside.
    std::optional<std::string> refuse;  // the handler's error text, when it should fail
    Status open(const std::string& url) override {
        std::lock_guard lk(mu_);
        // Recorded before the refusal is considered, so a refused link is listed too.
        opened_.push_back(url);
        if (refuse) return fail(*refuse);
        return {};
    }
    std::vector<std::string> opened() const {
        std::lock_guard lk(mu_);
        return opened_;
    }

private:
    mutable std::mutex mu_;
    std::vector<std::string> opened_;
};

// For a folder request file_name stays empty, so whole requests can be compared with ==.
struct DialogRequest {
    std::string kind;  // "folder" or "save"
    std::string title;
    std::string file_name;
    bool operator==(const DialogRequest&) const = default;
};

// Each request takes the next step, whichever dialog it asks for. With the steps path("/a") and
// cancel(), the first request gets /a, the second an empty optional and the third an error,
// because the script has run out.
class ScriptedDialogs : public Dialogs {
public:
    struct Step {
        enum Kind { Path, Cancel, Close, Refuse } kind;
        std::string text;  // the path, or the refusal
    };
    static Step path(std::string p) { return {Step::Path, std::move(p)}; }
    static Step cancel() { return {Step::Cancel, {}}; }
    // Calling get() on the future of this step throws std::future_error, unlike a refusal, which
    // arrives as an ordinary failed answer.
    static Step close() { return {Step::Close, {}}; }

    explicit ScriptedDialogs(std::vector<Step> steps) : steps_(steps.begin(), steps.end()) {}

    std::future<DialogAnswer> pick_folder(const std::string& title) override {
        return next({"folder", title, ""});
    }
    std::future<DialogAnswer> save_file(const std::string& title, const std::string& file_name) override {
        return next({"save", title, file_name});
    }
    std::vector<DialogRequest> requests() const {
        std::lock_guard lk(mu_);
        return requests_;
    }

private:
    std::future<DialogAnswer> next(DialogRequest req) {
        std::lock_guard lk(mu_);
        // Noted before the script is looked at, so a request that finds no step left still shows
        // up in requests().
        requests_.push_back(std::move(req));
        if (steps_.empty()) return ready_answer(fail("no scripted answer left"));
        Step s = steps_.front();
        steps_.pop_front();
        switch (s.kind) {
            case Step::Path: return ready_answer(std::optional<fs::path>(s.text));
            // Cancelling is a successful answer that holds no path, not a failure.
            case Step::Cancel: return ready_answer(std::optional<fs::path>());
            case Step::Refuse: return ready_answer(fail(s.text));
            case Step::Close: break;
        }
        std::promise<DialogAnswer> dropped;  // goes away unanswered: a broken promise
        return dropped.get_future();
    }
    mutable std::mutex mu_;
    std::deque<Step> steps_;
    std::vector<DialogRequest> requests_;
};

class RecordingWindow : public MainWindow {
public:
    Status unminimize() override { return note("unminimize"); }
    Status show() override { return note("show"); }
    Status focus() override { return note("focus"); }
    // Gives the requests in the order they came. As each one is refused, a caller that gave up at
    // the first error would leave a single entry here.
    std::vector<std::string> calls() const {
        std::lock_guard lk(mu_);
        return calls_;
    }

private:
    Status note(const char* what) {
        std::lock_guard lk(mu_);
        calls_.push_back(what);
        // A failing request must not stop the next one.
        return fail("window request refused");
    }
    mutable std::mutex mu_;
    std::vector<std::string> calls_;
};

}  // namespace tovrin::app::test
