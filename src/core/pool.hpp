// The pool of blocking worker threads that asynchronous commands run on. It grows as work
// arrives (a call that waits on git or a dialog holds up no other call) and idle threads
// leave after a while.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace tovrin {

class Pool {
public:
    explicit Pool(std::size_t max_threads = 512);
    ~Pool();  // waits for the work already queued
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    // Runs `work` on a worker thread; an exception it throws is swallowed (callers wrap).
    void submit(std::function<void()> work);

    std::size_t threads() const;

    // The process-wide pool.
    static Pool& shared();

private:
    // An idle worker, waiting to be handed a wake-up of its own.
    struct Sleeper {
        std::condition_variable cv;
        bool woken = false;
    };
    void worker();
    mutable std::mutex mu_;
    std::condition_variable done_cv_;
    std::deque<std::function<void()>> queue_;
    // The idle workers, the one idle for the shortest time last: it is woken first (its cache
    // and processor are the warmest), and the others are left to time out when work is scarce.
    std::vector<std::shared_ptr<Sleeper>> sleepers_;
    std::size_t max_, threads_ = 0, waking_ = 0;  // waking_: woken, not yet back at the queue
    // A worker that has just finished looks for new work for a moment before it sleeps (one at a
    // time); the work it finds needs no wake-up.
    std::size_t spinning_ = 0;
    std::atomic<std::size_t> queued_{0};  // queue_.size(), for a look without the lock
    bool stopping_ = false;
};

}  // namespace tovrin
