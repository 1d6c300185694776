/*
 * Moves work onto the thread of a GLib context in two ways: single functions as one-shot sources,
 * and frames through an outbox with one long-lived source. A post queues its frame and makes that
 * source ready; dispatch then drains the whole queue as one batch. The loop lock is a shortcut
 * past this: the replaced poll function frees it while the loop sleeps, so another thread can
 * flush an idle outbox itself.
 */
#include "platform/mainloop.hpp"

#include <atomic>

namespace tovrin::platform {

namespace {

gboolean run_once(gpointer data) {
    (*static_cast<std::function<void()>*>(data))();
    // Removing the source makes GLib call drop, which frees the function.
    return G_SOURCE_REMOVE;
}

void drop(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void post_to(GMainContext* ctx, std::function<void()> fn) {
    GSource* src = g_idle_source_new();
    // Idle sources start at a lower priority, where busier sources could hold this work back.
    g_source_set_priority(src, G_PRIORITY_DEFAULT);
    g_source_set_callback(src, run_once, new std::function<void()>(std::move(fn)), drop);
    g_source_attach(src, ctx);
    // The context keeps its own reference from the attach on.
    g_source_unref(src);
}

namespace {

struct LoopLockState {
    std::mutex mu;
    std::atomic<GMainContext*> ctx{nullptr};
    GPollFunc poll = nullptr;
};

// Never destroyed: held by the loop's thread to the end.
LoopLockState& loop_lock() {
    static auto* state = new LoopLockState;
    return *state;
}

gint poll_unlocked(GPollFD* fds, guint n, gint timeout) {
    auto& s = loop_lock();
    // Inside a dispatch the outer callback may be halfway through using the context's objects, so
    // a nested loop polls with the lock still held.
    if (g_main_depth() > 0) return s.poll(fds, n, timeout);
    s.mu.unlock();
    gint ready = s.poll(fds, n, timeout);
    s.mu.lock();
    return ready;
}

}  // namespace

void LoopLock::install(GMainContext* ctx) {
    if (!ctx) ctx = g_main_context_default();
    auto& s = loop_lock();
    g_return_if_fail(s.ctx.load() == nullptr && s.poll == nullptr);
    // Stays locked when install returns; from here only poll_unlocked lets go of it, around the
    // wait.
    s.mu.lock();
    s.poll = g_main_context_get_poll_func(ctx);
    g_main_context_set_poll_func(ctx, poll_unlocked);
    s.ctx = ctx;
}

void LoopLock::uninstall() {
    auto& s = loop_lock();
    GMainContext* ctx = s.ctx.exchange(nullptr);
    // The mutex is left locked and s.poll set, so try_enter keeps failing and a second install is
    // turned down.
    if (ctx) g_main_context_set_poll_func(ctx, s.poll);
}

bool LoopLock::try_enter(GMainContext* ctx) {
    auto& s = loop_lock();
    if (!ctx || s.ctx.load() != ctx || !s.mu.try_lock()) return false;
    if (s.ctx.load() == ctx) return true;
    s.mu.unlock();
    return false;
}

void LoopLock::leave() { loop_lock().mu.unlock(); }

namespace {

struct OutboxSource {
    // Must stay the first member: GLib allocates the whole struct and hands back a GSource pointer
    // that is cast to it.
    GSource base;
    Outbox* outbox;
};

}  // namespace

gboolean Outbox::dispatch(GSource* source, GSourceFunc, gpointer) {
    // Cleared before draining, because a post during the flush sets the time to 0 again and
    // clearing afterwards would lose that wakeup.
    g_source_set_ready_time(source, -1);
    reinterpret_cast<OutboxSource*>(source)->outbox->drain();  // may release the outbox
    return G_SOURCE_CONTINUE;
}

Outbox::Outbox(Flush flush, OwnThread own, OtherThreads others)
    : ctx_(g_main_context_ref_thread_default()), flush_(std::move(flush)), own_(own), others_(others) {
    // With no prepare or check function, the source fires by its ready time alone.
    static GSourceFuncs funcs = {nullptr, nullptr, &Outbox::dispatch, nullptr, nullptr, nullptr};
    source_ = g_source_new(&funcs, sizeof(OutboxSource));
    reinterpret_cast<OutboxSource*>(source_)->outbox = this;
    g_source_set_priority(source_, G_PRIORITY_DEFAULT);
    g_source_attach(source_, ctx_);
}

Outbox::~Outbox() {
    // Not ready (nothing scheduled holds the outbox), so not dispatching on another thread.
    g_source_destroy(source_);
    g_source_unref(source_);
    g_main_context_unref(ctx_);
}

std::shared_ptr<Outbox> Outbox::create(Flush flush, OwnThread own, OtherThreads others) {
    return std::shared_ptr<Outbox>(new Outbox(std::move(flush), own, others));
}

std::shared_ptr<Outbox> Outbox::create_lines(SendMessage send, OwnThread own, std::size_t message_bytes,
                                             OtherThreads others) {
    // With message_bytes 4, the posts "a\n", "b\n" and "c\n" become two messages: the first two
    // join to 4 bytes and go out as "a\nb", then the final close sends "c".
    auto flush = [send = std::move(send), message_bytes](std::vector<std::string>& runs) {
        std::string message;
        auto close = [&] {
            if (message.empty()) return;
            if (message.back() == '\n') message.pop_back();
            send(message);
            message.clear();
        };
        for (auto& run : runs) {
            if (message.empty())
                message.swap(run);
            else
                message += run;
            if (message.size() >= message_bytes) close();
        }
        close();
    };
    auto outbox = create(std::move(flush), own, others);
    outbox->lines_ = true;
    return outbox;
}

bool Outbox::post(std::string frame) {
    std::unique_lock lk(mu_);
    if (closed_) return false;
    // Frames queued earlier go first, so only an idle outbox flushes at once.
    if (!scheduled_ && queue_.empty()) {
        // From another thread, a lines outbox sends at once only a single frame: "a\n" passes (2
        // >= 2), "a\nb\n" is queued (2 < 4).
        if (g_main_context_is_owner(ctx_)) {
            if (own_ == OwnThread::at_once) {
                // Unlocked first, so that the flush callback may post to or close this outbox
                // without deadlocking.
                lk.unlock();
                flush_one(std::move(frame));
                return true;
            }
        } else if (others_ == OtherThreads::at_once_when_idle &&
                   (!lines_ || frame.find('\n') + 1 >= frame.size()) && LoopLock::try_enter(ctx_)) {
            // The loop waits for the lock before it flushes anything, so frames posted from
            // now on (they queue: the lock is taken) still go out after this one.
            lk.unlock();
            flush_one(std::move(frame));
            LoopLock::leave();
            return true;
        }
    }
    queue_.push_back(std::move(frame));
    // Only the first post of a batch wakes the loop; later ones ride along until drain clears the
    // flag.
    if (!scheduled_) {
        scheduled_ = true;
        keep_ = shared_from_this();
        g_source_set_ready_time(source_, 0);
    }
    return true;
}

void Outbox::flush_one(std::string frame) {
    std::vector<std::string> one;
    one.push_back(std::move(frame));
    flush_(one);
}

void Outbox::drain() {
    std::vector<std::string> batch;
    // Declared outside the locked block: this may be the last reference, and the mutex must be
    // released before the outbox is destroyed.
    std::shared_ptr<Outbox> self;
    {
        std::lock_guard lk(mu_);
        scheduled_ = false;
        self.swap(keep_);
        if (closed_) return;
        batch.swap(queue_);
    }
    if (!batch.empty()) flush_(batch);
}

void Outbox::close() {
    std::lock_guard lk(mu_);
    // A batch that drain has already taken is still flushed; a turn still pending finds this flag
    // and only lets go of the outbox.
    closed_ = true;
    queue_.clear();
}

bool Outbox::closed() const {
    std::lock_guard lk(mu_);
    return closed_;
}

}  // namespace tovrin::platform
