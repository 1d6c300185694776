// Named background threads of the terminal host.
#pragma once

#include <pthread.h>

#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

namespace tovrin::terminal {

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
