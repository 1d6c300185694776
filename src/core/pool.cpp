#include "core/pool.hpp"

#include <chrono>
#include <thread>

namespace tovrin {

Pool::Pool(std::size_t max_threads) : max_(max_threads ? max_threads : 1) {}

Pool::~Pool() {
    std::unique_lock lk(mu_);
    stopping_ = true;
    cv_.notify_all();
    done_cv_.wait(lk, [&] { return threads_ == 0; });
}

void Pool::submit(std::function<void()> work) {
    std::unique_lock lk(mu_);
    queue_.push_back(std::move(work));
    if (idle_ >= queue_.size() || threads_ >= max_) {
        // Woken after the lock is free: a worker woken while it is held would wake only to wait
        // for it, and need waking a second time.
        lk.unlock();
        cv_.notify_one();
        return;
    }
    ++threads_;
    lk.unlock();
    std::thread([this] { worker(); }).detach();
}

std::size_t Pool::threads() const {
    std::lock_guard lk(mu_);
    return threads_;
}

void Pool::worker() {
    std::unique_lock lk(mu_);
    for (;;) {
        if (queue_.empty()) {
            if (stopping_) break;
            ++idle_;
            bool got = cv_.wait_for(lk, std::chrono::seconds(10),
                                    [&] { return !queue_.empty() || stopping_; });
            --idle_;
            if (!got) break;  // idle too long
            continue;
        }
        auto work = std::move(queue_.front());
        queue_.pop_front();
        lk.unlock();
        try {
            work();
        } catch (...) {
        }
        lk.lock();
    }
    --threads_;
    done_cv_.notify_all();
}

Pool& Pool::shared() {
    // Never destroyed: detached workers may still be finishing when the process exits.
    static Pool* pool = new Pool();
    return *pool;
}

}  // namespace tovrin
