// The process-wide registry of runs by run id that both runners keep: each run a record
// behind its own mutex, shared by the registry and the threads working on the run. The
// registry's lock is only ever taken before a run's, never while holding one.
#pragma once

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "core/lock.hpp"

namespace tovrin::runs {

template <class State>
class Registry {
public:
    struct Run {
        std::mutex mu;
        std::condition_variable cv;  // wakes the run's timers when its state moves on
        State s;
    };
    using Ptr = std::shared_ptr<Run>;

    // The one registry of this kind of run, created on first use.
    static Registry& instance() {
        static Registry registry;
        return registry;
    }

    Ptr find(const std::string& id) {
        return map_.with([&](auto& m) -> Ptr {
            auto it = m.find(id);
            return it == m.end() ? nullptr : it->second;
        });
    }

    // Registers the run, replacing (and forgetting) any entry under the same id.
    void put(const std::string& id, Ptr run) {
        map_.with([&](auto& m) { m[id] = std::move(run); });
    }

    // Removes the entry only while it is still this run: a newer run under the id stays.
    void remove(const std::string& id, const Ptr& run) {
        map_.with([&](auto& m) {
            auto it = m.find(id);
            if (it != m.end() && it->second == run) m.erase(it);
        });
    }

    // Whatever `f` answers of the run registered under `id` (nullptr when none), read with
    // the registry's lock and then the run's held.
    template <class F>
    auto read_locked(const std::string& id, F&& f) {
        return map_.with([&](auto& m) {
            auto it = m.find(id);
            if (it == m.end()) return f(static_cast<const State*>(nullptr));
            std::lock_guard lk(it->second->mu);
            return f(static_cast<const State*>(&it->second->s));
        });
    }

private:
    Guarded<std::map<std::string, Ptr>> map_;
};

}  // namespace tovrin::runs
