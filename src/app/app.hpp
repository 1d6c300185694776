// The application handle that commands receive: where events go, the managed state objects
// and the platform services. Start-up fills it before the first call.
#pragma once

#include <any>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <typeindex>
#include <unordered_map>

#include "app/platform.hpp"
#include "core/events.hpp"

namespace tovrin::app {

class App {
public:
    explicit App(std::shared_ptr<EventSink> events, Platform platform = {})
        : events_(std::move(events)), platform_(platform.complete()) {}
    virtual ~App() = default;

    EventSink& events() { return *events_; }
    std::shared_ptr<EventSink> events_ptr() { return events_; }

    // The desktop services: opener, dialogs, notifications, the main window, the data folder.
    const Platform& platform() const { return platform_; }

    // Puts one state object of type T under management (once per type, before the first call).
    template <class T>
    void manage(std::shared_ptr<T> state) {
        std::lock_guard lk(mu_);
        states_[std::type_index(typeid(T))] = std::move(state);
    }

    template <class T>
    T& state() {
        std::lock_guard lk(mu_);
        auto it = states_.find(std::type_index(typeid(T)));
        if (it == states_.end()) throw std::logic_error("state not managed");
        return *std::any_cast<std::shared_ptr<T>&>(it->second);
    }

    template <class T>
    std::shared_ptr<T> state_ptr() {
        std::lock_guard lk(mu_);
        auto it = states_.find(std::type_index(typeid(T)));
        if (it == states_.end()) return nullptr;
        return std::any_cast<std::shared_ptr<T>&>(it->second);
    }

private:
    std::shared_ptr<EventSink> events_;
    Platform platform_;
    std::mutex mu_;
    std::unordered_map<std::type_index, std::any> states_;
};

}  // namespace tovrin::app
