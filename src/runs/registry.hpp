// A table of runs by run id, one per runner of a runs object: each run a record behind its own
// mutex, shared by the table and the threads working on the run. The table's lock is only ever
// taken before a run's, never while holding one.
#pragma once

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "core/lock.hpp"
#include "runs/setup.hpp"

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

// What a runner's threads share: its table of runs and the settings of the runs object.
template <class State>
struct RunnerState : Registry<State> {
    std::shared_ptr<const Settings> settings;
};

}  // namespace tovrin::runs
