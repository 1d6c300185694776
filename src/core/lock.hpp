// A mutex with its guarded value. A holder that threw while holding it releases it through
// the guard's destructor, so the value stays usable as that holder left it.
#pragma once

#include <mutex>
#include <utility>

namespace tovrin {

template <class T>
class Guarded {
public:
    template <class... A>
    explicit Guarded(A&&... a) : value_(std::forward<A>(a)...) {}

    class Locked {
    public:
        Locked(std::mutex& m, T& v) : lk_(m), v_(&v) {}
        T& operator*() { return *v_; }
        T* operator->() { return v_; }

    private:
        std::unique_lock<std::mutex> lk_;
        T* v_;
    };

    // Takes the mutex, waiting as long as needed, and gives access to the value.
    Locked lock() { return Locked(mu_, value_); }

    // Runs f with the value under the lock and answers what f answers.
    template <class F>
    auto with(F&& f) {
        std::lock_guard lk(mu_);
        return f(value_);
    }

private:
    std::mutex mu_;
    T value_;
};

}  // namespace tovrin
