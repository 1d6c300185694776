// Named background threads of the terminal host, and the flag that stops them.
#pragma once

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

namespace tovrin::terminal {

// A stop request a background thread sleeps on.
struct StopFlag {
    std::atomic<bool> stop{false};
    std::mutex mu;
    std::condition_variable cv;
    void set() {
        {
            std::lock_guard lk(mu);
            stop = true;
        }
        cv.notify_all();
    }
    // Sleeps up to `d`; true when stopped.
    bool sleep(std::chrono::milliseconds d) {
        std::unique_lock lk(mu);
        return cv.wait_for(lk, d, [&] { return stop.load(); });
    }
};

// Starts a thread under `name` (cut to the 15 bytes the system keeps); nothing when the
// system cannot start one.
inline std::optional<std::thread> start_thread(std::string name, std::function<void()> fn) {
    if (name.size() > 15) name.resize(15);
    try {
        return std::thread([name = std::move(name), fn = std::move(fn)] {
            ::pthread_setname_np(::pthread_self(), name.c_str());
            fn();
        });
    } catch (const std::system_error&) {
        return std::nullopt;
    }
}

// The same, detached; false when it could not be started.
inline bool start_detached(std::string name, std::function<void()> fn) {
    auto t = start_thread(std::move(name), std::move(fn));
    if (!t) return false;
    t->detach();
    return true;
}

}  // namespace tovrin::terminal
