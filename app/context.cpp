/*
 * Assembles the application's fixed description and decides which operations a window may call.
 * The build runs on a thread of its own: build_on_own_thread hands a ThreadJob to build_job, which
 * stores there either what application_context returns or an error text. The permission table is
 * filled from the command table plus four shell operations, so a command added to that table
 * becomes callable from the main window with no change here.
 */
#include "app/context.hpp"

#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <optional>

#include "app/command.hpp"

namespace tovrin::context {

Permissions::Permissions(std::string window, std::vector<std::string> ops)
    : window_(std::move(window)), ops_(std::move(ops)) {
    // Sorting comes first because std::unique drops only adjacent repeats, and allows needs the
    // sorted order for its binary search.
    std::sort(ops_.begin(), ops_.end());
    ops_.erase(std::unique(ops_.begin(), ops_.end()), ops_.end());
}

bool Permissions::allows(std::string_view window, bool own_page, std::string_view op) const {
    if (!own_page || window != window_) return false;
    return std::binary_search(ops_.begin(), ops_.end(), op,
                              [](std::string_view a, std::string_view b) { return a < b; });
}

namespace {

// A 32 by 32 mark: a warm disc with a light bar and stem, on transparency, edges smoothed.
Icon default_icon() {
    constexpr int N = 32;
    Icon icon{N, N, std::string(N * N * 4, '\0')};
    // Turns a signed distance to an edge, in pixels, into opacity: 0 gives 0.5, -0.5 or less gives
    // 1, and 0.5 or more gives 0.
    auto coverage = [](double d) { return std::clamp(0.5 - d, 0.0, 1.0); };
    for (int y = 0; y < N; ++y) {
        for (int x = 0; x < N; ++x) {
            double px = x + 0.5, py = y + 0.5;
            double disc = coverage(std::hypot(px - 16.0, py - 16.0) - 15.0);
            bool bar = py >= 9 && py <= 13 && px >= 9 && px <= 23;
            bool stem = px >= 14 && px <= 18 && py >= 9 && py <= 24;
            double r = 232, g = 110, b = 64;
            if (bar || stem) r = g = b = 250;
            auto* p = reinterpret_cast<unsigned char*>(&icon.rgba[(y * N + x) * 4]);
            p[0] = static_cast<unsigned char>(r);
            p[1] = static_cast<unsigned char>(g);
            p[2] = static_cast<unsigned char>(b);
            p[3] = static_cast<unsigned char>(std::lround(disc * 255));
        }
    }
    return icon;
}

std::vector<std::string> granted_ops() {
    std::vector<std::string> ops;
    for (const auto& def : app::command_table()) ops.emplace_back(def.name);
    for (auto op : {kNotificationGranted, kNotificationRequest, kNotificationNotify, kWindowIsFullscreen})
        ops.emplace_back(op);
    return ops;
}

}  // namespace

Context application_context() {
    return Context{
        Identity{"Tovrin", "tovrin-studio", "0.1.1", TOVRIN_BUNDLE_ID,
                 "Tovrin Rudeze: a desktop shell that runs coding agents on a project folder"},
        WindowDef{"main", "index.html", "Tovrin", 1440, 900, 1000, 680, Rgba{37, 37, 37, 255}},
        {"tovrin"},
        Permissions("main", granted_ops()),
        default_icon(),
        &interface_files(),
    };
}

namespace {

// The context is optional because Permissions has no default constructor; left empty, it tells the
// waiting thread that the build failed.
struct ThreadJob {
    std::optional<Context> context;
    std::string error;
};

void* build_job(void* p) {
    auto* job = static_cast<ThreadJob*>(p);
    // An exception leaving a thread's start function would end the process, so it is turned into
    // text here.
    try {
        job->context.emplace(application_context());
    } catch (const std::exception& e) {
        job->error = e.what();
    } catch (...) {
        job->error = "unknown failure";
    }
    return nullptr;
}

}  // namespace

Result<Context> build_on_own_thread() {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return fail("unable to create thread with 8MiB stack");
    ThreadJob job;
    pthread_t th;
    bool started = pthread_attr_setstacksize(&attr, 8u * 1024 * 1024) == 0 &&
                   pthread_create(&th, &attr, build_job, &job) == 0;
    pthread_attr_destroy(&attr);
    if (!started) return fail("unable to create thread with 8MiB stack");
    pthread_setname_np(th, "gen-context");
    // The job lives on this stack and the other thread writes to it, so the join must come before
    // reading it or returning.
    pthread_join(th, nullptr);
    if (!job.context)
        return fail("the generated application context failed during its creation: " + job.error);
    return std::move(*job.context);
}

}  // namespace tovrin::context
