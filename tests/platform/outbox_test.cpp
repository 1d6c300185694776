// The outbox that carries frames to a peer on its main context's thread.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace tovrin::test
