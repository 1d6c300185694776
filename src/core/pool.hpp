// The pool of blocking worker threads that asynchronous commands run on. It grows as work
// arrives (a call that waits on git or a dialog holds up no other call) and idle threads
// leave after a while.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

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
    void worker();
    mutable std::mutex mu_;
    std::condition_variable cv_, done_cv_;
    std::deque<std::function<void()>> queue_;
    std::size_t max_, threads_ = 0, idle_ = 0;
    bool stopping_ = false;
};

}  // namespace tovrin
