// The outbox that carries frames to a peer on its main context's thread.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/mainloop.hpp"

namespace tovrin::test {
namespace {

using platform::Outbox;

// A main context owned by the test's thread for the test's length, and what the outbox flushed.
class OutboxTest : public ::testing::Test {
protected:
    GMainContext* ctx = g_main_context_new();
    std::vector<std::vector<std::string>> batches;

    void SetUp() override {
        g_main_context_push_thread_default(ctx);
        ASSERT_TRUE(g_main_context_acquire(ctx));
    }
    void TearDown() override {
        g_main_context_release(ctx);
        g_main_context_pop_thread_default(ctx);
        g_main_context_unref(ctx);
    }

    std::shared_ptr<Outbox> make(Outbox::OwnThread own) {
        return Outbox::create([this](std::vector<std::string>& frames) { batches.push_back(frames); }, own);
    }
    std::vector<std::string> flushed() const {
        std::vector<std::string> all;
        for (const auto& b : batches) all.insert(all.end(), b.begin(), b.end());
        return all;
    }
    void run_loop() {
        while (g_main_context_iteration(ctx, FALSE)) {
        }
    }
};

TEST_F(OutboxTest, OnItsOwnThreadAFrameGoesAtOnceOnlyWhenAskedTo) {
    struct Case {
        Outbox::OwnThread own;
        std::size_t before_loop;
    };
    for (auto c : {Case{Outbox::OwnThread::at_once, 1}, Case{Outbox::OwnThread::later, 0}}) {
        batches.clear();
        auto out = make(c.own);
        ASSERT_TRUE(out->post("{\"id\":1}"));
        EXPECT_EQ(flushed().size(), c.before_loop);
        run_loop();
        EXPECT_EQ(flushed(), std::vector<std::string>{"{\"id\":1}"});
    }
}

TEST_F(OutboxTest, AFrameOfItsOwnThreadWaitsBehindFramesOtherThreadsQueued) {
    auto out = make(Outbox::OwnThread::at_once);
    std::thread([&] {
        out->post("a");
        out->post("b");
    }).join();
    ASSERT_TRUE(out->post("c"));
    EXPECT_TRUE(batches.empty()) << "c went out ahead of a and b";
    run_loop();
    EXPECT_EQ(flushed(), (std::vector<std::string>{"a", "b", "c"}));
    // Drained: the next one goes at once again.
    out->post("d");
    EXPECT_EQ(flushed().back(), "d");
}

TEST_F(OutboxTest, AClosedOutboxTakesNothing) {
    auto out = make(Outbox::OwnThread::at_once);
    std::thread([&] { out->post("queued"); }).join();
    out->close();
    EXPECT_FALSE(out->post("late"));
    run_loop();
    EXPECT_TRUE(flushed().empty());
}

// The lines outbox: posts are runs of "\n"-ended frames; what the loop finds queued goes out as
// messages of frames separated by "\n".
class LinesOutboxTest : public OutboxTest {
protected:
    std::vector<std::string> messages;
    std::shared_ptr<Outbox> make_lines(std::size_t message_bytes = Outbox::kMessageBytes) {
        return Outbox::create_lines([this](std::string_view m) { messages.emplace_back(m); },
                                    Outbox::OwnThread::at_once, message_bytes);
    }
};

TEST_F(LinesOutboxTest, FramesPostedWhileASendWaitsForTheLoopGoOutInOneMessageInOrder) {
    auto out = make_lines();
    std::thread([&] {
        out->post("{\"channel\":1,\"line\":\"a\"}\n");
        out->post("{\"channel\":1,\"line\":\"b\"}\n{\"channel\":1,\"line\":\"c\"}\n");
        out->post("{\"id\":2,\"ok\":true,\"result\":null}\n");
    }).join();
    // On the loop's own thread, behind the others: it joins them.
    out->post("{\"event\":\"e\",\"payload\":1}\n");
    EXPECT_TRUE(messages.empty());
    run_loop();
    EXPECT_EQ(messages, std::vector<std::string>{
                            "{\"channel\":1,\"line\":\"a\"}\n{\"channel\":1,\"line\":\"b\"}\n"
                            "{\"channel\":1,\"line\":\"c\"}\n{\"id\":2,\"ok\":true,\"result\":null}\n"
                            "{\"event\":\"e\",\"payload\":1}"});
}

TEST_F(LinesOutboxTest, ALoneFrameGoesAtOnceAsAMessageOfItsOwn) {
    auto out = make_lines();
    out->post("{\"id\":1,\"ok\":true,\"result\":[]}\n");
    EXPECT_EQ(messages, std::vector<std::string>{"{\"id\":1,\"ok\":true,\"result\":[]}"});
    // From another thread, alone: one hop through the loop, still a message of its own.
    std::thread([&] { out->post("{\"id\":2,\"ok\":true,\"result\":[]}\n"); }).join();
    run_loop();
    EXPECT_EQ(messages.back(), "{\"id\":2,\"ok\":true,\"result\":[]}");
    EXPECT_EQ(messages.size(), 2u);
}

TEST_F(LinesOutboxTest, MessagesCloseAtTheSizeLimitBetweenPostsAndKeepTheOrder) {
    struct Case {
        const char* what;
        std::size_t limit;
        std::vector<std::string> posts;
        std::vector<std::string> want;
    };
    const std::string big(40, 'x');
    const Case cases[] = {
        {"all under the limit", 100, {"a\n", "b\nc\n", "d\n"}, {"a\nb\nc\nd"}},
        {"closed once reached", 4, {"a\n", "b\n", "c\n", "d\ne\n", "f\n"}, {"a\nb", "c\nd\ne", "f"}},
        {"a post over the limit is never cut", 8, {"a\n", big + "\n", "b\n"}, {"a\n" + big, "b"}},
        {"every post alone at a limit of one byte", 1, {"a\n", "b\nc\n"}, {"a", "b\nc"}},
    };
    for (const auto& c : cases) {
        messages.clear();
        auto out = make_lines(c.limit);
        std::thread([&] {
            for (const auto& p : c.posts) out->post(p);
        }).join();
        run_loop();
        EXPECT_EQ(messages, c.want) << c.what;
    }
}

TEST_F(LinesOutboxTest, AClosedOutboxSendsNothing) {
    auto out = make_lines();
    std::thread([&] { out->post("a\n"); }).join();
    out->close();
    EXPECT_FALSE(out->post("b\n"));
    run_loop();
    EXPECT_TRUE(messages.empty());
}

// A loop run on a thread of its own with its LoopLock installed, as the development host runs
// its loop, and an outbox of that loop that lets other threads send while it sleeps.
class IdleLoopOutboxTest : public ::testing::Test {
protected:
    struct Flushed {
        std::string frame;
        std::thread::id on;
    };
    GMainContext* ctx = g_main_context_new();
    GMainLoop* loop = g_main_loop_new(ctx, FALSE);
    std::thread runner;
    std::thread::id loop_thread;
    std::mutex mu;
    std::condition_variable cv;
    std::vector<Flushed> flushed;
    std::shared_ptr<Outbox> out;

    void SetUp() override {
        std::promise<void> running;
        runner = std::thread([&] {
            g_main_context_push_thread_default(ctx);
            out = Outbox::create(
                [this](std::vector<std::string>& frames) {
                    std::lock_guard lk(mu);
                    for (auto& f : frames) flushed.push_back({f, std::this_thread::get_id()});
                    cv.notify_all();
                },
                Outbox::OwnThread::at_once, Outbox::OtherThreads::at_once_when_idle);
            loop_thread = std::this_thread::get_id();
            platform::LoopLock::install(ctx);
            running.set_value();
            g_main_loop_run(loop);
            platform::LoopLock::uninstall();
            out.reset();
            g_main_context_pop_thread_default(ctx);
        });
        running.get_future().wait();
    }
    void TearDown() override {
        g_main_loop_quit(loop);
        g_main_context_wakeup(ctx);
        runner.join();
        g_main_loop_unref(loop);
        g_main_context_unref(ctx);
    }
    // Runs `fn` on the loop's thread.
    void on_loop(std::function<void()> fn) {
        g_main_context_invoke_full(ctx, G_PRIORITY_DEFAULT, +[](gpointer f) -> gboolean {
            (*static_cast<std::function<void()>*>(f))();
            return G_SOURCE_REMOVE;
        }, new std::function<void()>(std::move(fn)), +[](gpointer f) { delete static_cast<std::function<void()>*>(f); });
    }
    void await_count(std::size_t n) {
        std::unique_lock lk(mu);
        cv.wait(lk, [&] { return flushed.size() >= n; });
    }
};

TEST_F(IdleLoopOutboxTest, AnotherThreadSendsItselfWhileTheLoopSleepsAndQueuesWhileItIsBusy) {
    // Busy: the loop is held in a dispatch, so frames from this thread wait for it, in order.
    std::promise<void> entered, release;
    auto released = release.get_future().share();
    on_loop([&, released] {
        entered.set_value();
        released.wait();
    });
    entered.get_future().wait();
    ASSERT_TRUE(out->post("a"));
    ASSERT_TRUE(out->post("b"));
    {
        std::lock_guard lk(mu);
        EXPECT_TRUE(flushed.empty()) << "sent while the loop was in a dispatch";
    }
    release.set_value();
    await_count(2);
    {
        std::lock_guard lk(mu);
        EXPECT_EQ(flushed[0].frame, "a");
        EXPECT_EQ(flushed[1].frame, "b");
        EXPECT_EQ(flushed[0].on, loop_thread);
        EXPECT_EQ(flushed[1].on, loop_thread);
    }
    // Asleep: once the loop waits in poll again, a frame goes out on the thread that posted it,
    // before the post returns. (Posted until the loop is found asleep; each post is flushed
    // before the next.)
    bool sent_here = false;
    for (std::size_t i = 0; i < 2000 && !sent_here; ++i) {
        std::size_t before;
        {
            std::lock_guard lk(mu);
            before = flushed.size();
        }
        ASSERT_TRUE(out->post("c" + std::to_string(i)));
        {
            std::lock_guard lk(mu);
            sent_here = flushed.size() == before + 1 && flushed.back().on == std::this_thread::get_id();
        }
        await_count(before + 1);
        if (!sent_here) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(sent_here);
    std::lock_guard lk(mu);
    for (std::size_t i = 2; i < flushed.size(); ++i) EXPECT_EQ(flushed[i].frame, "c" + std::to_string(i - 2));
}

}  // namespace
}  // namespace tovrin::test
