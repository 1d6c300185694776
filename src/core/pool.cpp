#include "core/pool.hpp"

#include <algorithm>
#include <chrono>
#include <thread>

namespace tovrin {

Pool::Pool(std::size_t max_threads) : max_(max_threads ? max_threads : 1) {}

Pool::~Pool() {
    std::unique_lock lk(mu_);
    stopping_ = true;
    for (auto& s : sleepers_) s->cv.notify_one();
    done_cv_.wait(lk, [&] { return threads_ == 0; });
}

void Pool::submit(std::function<void()> work) {
    std::unique_lock lk(mu_);
    queue_.push_back(std::move(work));
    if (!sleepers_.empty()) {
        auto sleeper = std::move(sleepers_.back());
        sleepers_.pop_back();
        sleeper->woken = true;
        ++waking_;
        // Woken after the lock is free: a worker woken while it is held would wake only to wait
        // for it, and need waking a second time.
        lk.unlock();
        sleeper->cv.notify_one();
        return;
    }
    // Every worker is busy (or already woken for what was queued before): one more, up to the
    // limit; beyond it the work waits for the first worker to finish.
    if (threads_ >= max_ || queue_.size() <= waking_) return;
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
    auto me = std::make_shared<Sleeper>();
    for (;;) {
        if (!queue_.empty()) {
            auto work = std::move(queue_.front());
            queue_.pop_front();
            lk.unlock();
            try {
                work();
            } catch (...) {
            }
            lk.lock();
            continue;
        }
        if (stopping_) break;
        me->woken = false;
        sleepers_.push_back(me);
        bool woke = me->cv.wait_for(lk, std::chrono::seconds(10), [&] { return me->woken || stopping_; });
        if (me->woken) {
            --waking_;
            continue;
        }
        std::erase(sleepers_, me);
        if (!woke) break;  // idle too long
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
