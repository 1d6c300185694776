// Handing work to the thread that runs a GLib main context. Command answers, events and
// channel lines arrive on worker threads; GTK, WebKit and libsoup may only be touched on the
// thread of their main context.
#pragma once

#include <glib.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tovrin::platform {

// Runs `fn` on the thread of `ctx` (the default context when null), always later, never inline:
// work posted from one thread runs in the order it was posted.
void post_to(GMainContext* ctx, std::function<void()> fn);

// The lock of one main context's loop: the thread running the loop holds it at all times except
// while it waits in poll (its outermost loop: a loop run inside a dispatch keeps it). Another
// thread that takes it may use objects bound to the context (a libsoup connection) as if it were
// the loop's thread: the loop cannot go on until the lock is released. One context at a time.
class LoopLock {
public:
    // On the thread that is about to run the loop of `ctx` (the default context when null).
    static void install(GMainContext* ctx);
    // On the same thread once the loop has ended: the lock is never free again.
    static void uninstall();
    // Takes the lock of `ctx` if it is installed and free at this moment; never waits, so a
    // thread the loop is waiting for cannot deadlock with it.
    static bool try_enter(GMainContext* ctx);
    static void leave();
};

// Frames for one peer (a page, a WebSocket connection), queued from any thread and handed to
// `flush` in order, in batches, on the thread of the context it was made on.
class Outbox : public std::enable_shared_from_this<Outbox> {
public:
    using Flush = std::function<void(std::vector<std::string>& frames)>;
    enum class OwnThread {
        later,    // a frame posted on the context's thread waits for the loop like any other
        at_once,  // ... is flushed at once when nothing is waiting (no trip through the loop)
    };
    enum class OtherThreads {
        through_loop,  // a frame posted on another thread is flushed on the context's thread
        // ... is flushed at once on the posting thread when nothing is waiting and the
        // context's LoopLock is free (the loop asleep in poll), holding it; else through the
        // loop. For a lines outbox only a post of one frame (an answer, a lone line): runs of
        // frames come from a fast writer and gather into fewer messages on the loop.
        at_once_when_idle,
    };

    // Sends one message of one or more frames separated by "\n".
    using SendMessage = std::function<void(std::string_view message)>;
    // A message is closed once it holds this much; the next one starts with the next post.
    static constexpr std::size_t kMessageBytes = std::size_t{1} << 20;

    // Binds to the calling thread's default main context.
    static std::shared_ptr<Outbox> create(Flush flush, OwnThread own = OwnThread::later,
                                          OtherThreads others = OtherThreads::through_loop);
    // An outbox whose posts are runs of frames, each frame ended by "\n". What is queued when the
    // loop comes to it goes out together: messages of whole posts, frames separated by "\n" and
    // no closing line break, each closed once it reaches `message_bytes` (a larger post goes
    // alone). A post that finds nothing queued before it on the context's thread goes at once
    // when `own` says so.
    static std::shared_ptr<Outbox> create_lines(SendMessage send, OwnThread own = OwnThread::later,
                                                std::size_t message_bytes = kMessageBytes,
                                                OtherThreads others = OtherThreads::through_loop);
    ~Outbox();

    // Queues one frame; false once the outbox is closed (the peer is gone).
    bool post(std::string frame);
    // Drops what is queued; later posts answer false. Any thread.
    void close();
    bool closed() const;

private:
    Outbox(Flush flush, OwnThread own, OtherThreads others);
    void flush_one(std::string frame);
    void drain();
    static gboolean dispatch(GSource* source, GSourceFunc, gpointer);
    GMainContext* ctx_;
    // Attached for the outbox's life and made ready to flush: no source made, attached and
    // freed per batch.
    GSource* source_;
    Flush flush_;
    OwnThread own_;
    OtherThreads others_;
    bool lines_ = false;
    mutable std::mutex mu_;
    std::vector<std::string> queue_;
    bool scheduled_ = false;
    bool closed_ = false;
    std::shared_ptr<Outbox> keep_;  // while scheduled: the outbox outlives its pending flush
};

}  // namespace tovrin::platform
