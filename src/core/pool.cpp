#include "core/pool.hpp"

#include <algorithm>
#include <chrono>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <sched.h>

namespace tovrin {

namespace {

// How long a worker that has just finished looks for new work before it sleeps: longer than the
// gap between the calls of a person's burst of commands, short enough to cost nothing.
constexpr auto kLookFor = std::chrono::microseconds(250);

void cpu_pause() {
#if defined(__SSE2__)
    _mm_pause();
#endif
}

// Looking for work only pays with processors to spare: with fewer than four, the looking worker
// takes the processor from the thread that would hand it work.
bool cores_to_spare() {
    static const bool spare = [] {
        cpu_set_t set;
        return ::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) >= 4;
    }();
    return spare;
}

}  // namespace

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
    queued_.store(queue_.size(), std::memory_order_release);
    // A worker looking for work takes it without a wake-up.
    if (queue_.size() <= spinning_ + waking_) return;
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
            queued_.store(queue_.size(), std::memory_order_release);
            lk.unlock();
            try {
                work();
            } catch (...) {
            }
            lk.lock();
            continue;
        }
        if (stopping_) break;
        if (spinning_ == 0 && cores_to_spare()) {
            ++spinning_;
            lk.unlock();
            const auto until = std::chrono::steady_clock::now() + kLookFor;
            for (unsigned i = 1; queued_.load(std::memory_order_acquire) == 0; ++i) {
                cpu_pause();
                if (i % 64 == 0 && std::chrono::steady_clock::now() >= until) break;
            }
            lk.lock();
            --spinning_;
            if (!queue_.empty() || stopping_) continue;
        }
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
