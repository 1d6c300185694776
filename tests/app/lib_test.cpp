// Start-up, deep links and shutdown of the application without a window.
#include "app/lib.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <set>
#include <thread>

#include "app/calls.hpp"
#include "app/doubles.hpp"
#include "core/process.hpp"
#include "support/support.hpp"

namespace tovrin::app {
namespace {

using namespace std::chrono_literals;

// Drives an Application with a recording window and a recording event sink, then checks what each
// one received. Deep links enter through setup or open_urls and leave by one of two routes: as a
// queued list returned by a take, or, once a take has happened, as events. The order of opening
// and taking therefore decides what each test expects. Other tests cover the URL text form, the
// event hub on its own, and shutdown against real shell process groups.
struct Launched {
    std::shared_ptr<tovrin::test::RecordingSink> events = std::make_shared<tovrin::test::RecordingSink>();
    std::shared_ptr<test::RecordingWindow> window = std::make_shared<test::RecordingWindow>();
    Application application{Platform{.window = window}};
    Launched() { application.events().subscribe(events); }
    std::string take() { return test::call(application.dispatcher(), "take_deep_links"); }
    std::vector<std::string> deep_links() {
        std::vector<std::string> out;
        for (auto& e : events->named("deep-link")) out.push_back(e.payload.get<std::string>());
        return out;
    }
};

// The whole sequence is compared, so a second reveal or a different order of calls fails as well.
const std::vector<std::string> kOneReveal = {"unminimize", "show", "focus"};

TEST(DeepLinks, QueueUntilTheInterfaceTakesThemThenArriveAsEvents) {
    Launched l;
    // The scheme is lowered while the rest keeps its case, and the https entry is dropped, so two
    // of the three are queued.
    l.application.setup({"tovrin://open?x=1", "TOVRIN://Second", "https://example.org"});
    EXPECT_EQ(l.window->calls(), kOneReveal) << "one delivery brings the window forward once";
    EXPECT_TRUE(l.deep_links().empty());
    EXPECT_EQ(l.take(), R"(ok ["tovrin://open?x=1","tovrin://Second"])");
    // The first take emptied the queue and also marked the interface as ready, so links opened
    // from here on go out as events.
    EXPECT_EQ(l.take(), "ok []");

    l.application.open_urls({"tovrin://", " tovrin://a\tb\n"});
    EXPECT_EQ(l.deep_links(), (std::vector<std::string>{"tovrin://", "tovrin://ab"}));
    EXPECT_EQ(l.take(), "ok []") << "a link delivered after the interface is ready is not queued";
}

TEST(DeepLinks, OtherSchemesAreDroppedButTheWindowStillComesForward) {
    Launched l;
    l.application.open_urls({"https://example.org", "mailto:a@b", "not a url"});
    EXPECT_EQ(l.window->calls(), kOneReveal);
    EXPECT_EQ(l.take(), "ok []");
    EXPECT_TRUE(l.events->events().empty());
}

TEST(DeepLinks, ALaunchWithoutLinksDeliversNothing) {
    Launched l;
    l.application.setup({});
    EXPECT_TRUE(l.window->calls().empty());
    Application headless;  // no window at all
    headless.open_urls({"tovrin://x"});
    EXPECT_EQ(test::call(headless.dispatcher(), "take_deep_links"), R"(ok ["tovrin://x"])");
}

TEST(DeepLinks, TheQueueKeepsTheNewestLinks) {
    Launched l;
    // Twenty past the limit, so links 0 to 19 are pushed out and the oldest one left is number 20.
    const std::size_t sent = DeepLinkState::kMaxPending + 20;
    for (std::size_t i = 0; i < sent; ++i) l.application.open_urls({"tovrin://" + std::to_string(i)});
    auto links = l.application.app().state<DeepLinkState>().take();
    ASSERT_EQ(links.size(), DeepLinkState::kMaxPending);
    EXPECT_EQ(links.front(), "tovrin://20");
    EXPECT_EQ(links.back(), "tovrin://" + std::to_string(sent - 1));
}

TEST(DeepLinks, EveryLinkIsTakenOrEmittedExactlyOnceWhileTheInterfaceSubscribes) {
    Launched l;
    // An overflow would drop links, and the count below would then fail for a reason other than
    // the race being tested.
    constexpr int kLinks = 60;  // fewer than the queue holds
    std::thread sender([&] {
        for (int i = 0; i < kLinks; ++i) l.application.open_urls({"tovrin://" + std::to_string(i)});
    });
    // Gives the sender a head start so that the take is likely to land in the middle; the checks
    // hold wherever it lands.
    std::this_thread::sleep_for(1ms);
    auto taken = l.application.app().state<DeepLinkState>().take();
    // The list of events is complete only once the sender has finished.
    sender.join();
    auto emitted = l.deep_links();
    std::vector<std::string> all = taken;
    all.insert(all.end(), emitted.begin(), emitted.end());
    ASSERT_EQ(all.size(), static_cast<std::size_t>(kLinks));
    // Queued links precede emitted ones, so the joined list must be in sending order: if the take
    // returned 0 to 24, the events must be 25 to 59.
    for (int i = 0; i < kLinks; ++i) EXPECT_EQ(all[static_cast<std::size_t>(i)], "tovrin://" + std::to_string(i));
}

// A scheme may hold plus, dot and hyphen but may not start with a digit; text without a valid
// scheme gives no value.
TEST(UrlText, IsTheStandardForm) {
    struct Case {
        std::string raw;
        std::optional<std::string> text;
    } cases[] = {
        {"TOVRIN://Node/A", "tovrin://Node/A"},
        {"  tovrin://a\r\n", "tovrin://a"},
        {"tovrin://a\tb", "tovrin://ab"},
        {"Web+Tovrin.x-y:rest", "web+tovrin.x-y:rest"},
        {"no scheme here", std::nullopt},
        {"1abc:x", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(url_text(c.raw), c.text) << c.raw;
}

TEST(EventHub, SendsToEverySubscriberUntilItLeaves) {
    EventHub hub;
    auto a = std::make_shared<tovrin::test::RecordingSink>();
    auto b = std::make_shared<tovrin::test::RecordingSink>();
    hub.emit("nobody", OJson(1));
    auto ta = hub.subscribe(a);
    hub.subscribe(b);
    hub.emit("canvas-changed", OJson("/p"));
    hub.unsubscribe(ta);
    hub.emit("orch-ready", OJson(nullptr));
    ASSERT_EQ(a->events().size(), 1u);
    EXPECT_EQ(a->events()[0].name, "canvas-changed");
    ASSERT_EQ(b->events().size(), 2u);
    EXPECT_EQ(b->events()[1].name, "orch-ready");
}

// Throws when the spawn fails, because a function that returns a Child cannot use the ASSERT
// macros.
proc::Child start_group(const std::string& script, bool track) {
    proc::Command cmd;
    cmd.program = "/bin/sh";
    cmd.args = {"-c", script};
    cmd.track = track;
    auto child = proc::Child::spawn(cmd, {proc::Stdio::Null, proc::Stdio::Null, proc::Stdio::Null});
    if (!child) throw std::runtime_error(child.error());
    return std::move(child).value();
}

TEST(Shutdown, StopsEveryTrackedChildGroupAndOnlyThose) {
    // A run with a grandchild, and one that ignores the terminate signal.
    proc::Child run = start_group("sleep 300 & sleep 300; wait", true);
    // An ignored signal stays ignored in the processes a shell starts, so the sleeps survive TERM
    // too and only a stronger signal ends this group.
    proc::Child stubborn = start_group("trap '' TERM; sleep 300 & wait; sleep 300", true);
    proc::Child unrelated = start_group("sleep 300", false);
    // Read before the waiter threads start to use the Child objects.
    const pid_t run_group = run.pid(), stubborn_group = stubborn.pid();
    // Their owners wait for them, as a run manager does.
    std::thread run_waiter([&] { (void)run.wait(); }), stubborn_waiter([&] { (void)stubborn.wait(); });
    std::this_thread::sleep_for(200ms);  // let the shells set their traps
    {
        Application application;
        application.shutdown(300ms);
    }
    // A shell that survived the shutdown would keep its join waiting for minutes.
    run_waiter.join();
    stubborn_waiter.join();
    // The joins prove only that the shells ended; their background sleeps may take a moment
    // longer, so the group is polled.
    EXPECT_TRUE(tovrin::test::eventually([&] { return tovrin::test::group_gone(run_group); }, 10s));
    EXPECT_TRUE(tovrin::test::eventually([&] { return tovrin::test::group_gone(stubborn_group); }, 10s));
    // A result that holds no status means the query worked and the child is still running.
    auto still = unrelated.try_wait();
    ASSERT_TRUE(still);
    EXPECT_FALSE(still->has_value()) << "a child outside the tracked groups is left alone";
    EXPECT_FALSE(tovrin::test::group_gone(unrelated.pid()));
}

}  // namespace
}  // namespace tovrin::app
