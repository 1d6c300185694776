/*
 * Follows a file change from the kernel's report to the "canvas-changed" event, first one stage at
 * a time and then as a whole. ChangeFilter turns reports into ticks on a queue or drops them as
 * noise, fire_after_quiet waits on its own thread until the ticks pause and then emits one event
 * with the root, and Watchers keeps such a chain for each watched root. The filter tests are free
 * of timing. The others sleep and measure gaps, and those that need a steady pace skip themselves
 * on a machine too busy to hold it.
 */
#include "canvas/watch.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <set>
#include <thread>

#include "core/storage.hpp"
#include "support/support.hpp"

namespace tovrin::canvas {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::TempDir;

// Records each "canvas-changed" payload with the time it arrived.
class TimedSink : public EventSink {
public:
    // Runs on the debounce thread while the test thread reads the list, hence the lock. The
    // arrival time is taken here so that a late reader does not distort it.
    void emit(std::string_view name, const OJson& payload) override {
        std::lock_guard lk(mu_);
        if (name == kCanvasChanged) events_.push_back({payload.get<std::string>(), Clock::now()});
        cv_.notify_all();
    }
    struct Got {
        std::string root;
        Clock::time_point at;
    };
    // Returns a copy, so a test can look at it while more events arrive.
    std::vector<Got> events() {
        std::lock_guard lk(mu_);
        return events_;
    }
    // Counts the events since the last clear(), including those that came before the call, and
    // gives false when the limit passes first.
    bool wait_count(std::size_t n, std::chrono::milliseconds limit = 10s) {
        std::unique_lock lk(mu_);
        return cv_.wait_for(lk, limit, [&] { return events_.size() >= n; });
    }
    void clear() {
        std::lock_guard lk(mu_);
        events_.clear();
    }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    std::vector<Got> events_;
};

// Long enough that a change which was going to be reported has been.
constexpr auto kSettle = 700ms;

std::string session_text(const std::string& viewport_x, const std::string& composer) {
    std::string s = R"({"page":"p1","selection":[],"focused":null,"viewport":{"x":)" + viewport_x +
                    R"(,"y":0,"zoom":1,"w":800,"h":600},"tool":"select","at":""})";
    // Inserts before the closing brace, the last character. An empty composer leaves the member
    // out, while the text "null" writes a null member; the filter tells these two apart.
    if (!composer.empty()) s.insert(s.size() - 1, R"(,"composer":)" + composer);
    return s;
}

// ---- The filter's rules, one report at a time ----

struct FilterCase {
    const char* what;
    std::vector<std::string> paths;  // relative to the project root
    bool ticks;
};

// A report is dropped when one and the same rule covers all of its paths. Two terminal files make
// no tick, but a terminal log together with a hand-edit record does, although each alone would be
// dropped. A report without paths means the watcher lost track, so it has to tick.
TEST(ChangeFilter, DropsOnlyReportsWhosePathsAllMatchOneRule) {
    TempDir t;
    const fs::path folder = t / ".tovrin";
    const std::vector<FilterCase> cases = {
        {"no paths (lost track)", {}, true},
        {"node page", {".tovrin/nodes/a/index.html"}, true},
        {"canvas.json", {".tovrin/canvas.json"}, true},
        {"temporary file of node.json", {".tovrin/nodes/a/.node.json.4242.0.tmp"}, true},
        {"terminal log", {".tovrin/nodes/a/terminal.log"}, false},
        {"rotated terminal log", {".tovrin/nodes/a/terminal.log.1"}, false},
        {"terminal offsets", {".tovrin/nodes/a/terminal.log.json"}, false},
        {"temporary terminal offsets", {".tovrin/nodes/a/.terminal.log.json.1.2.tmp"}, false},
        {"terminal inbox folder", {".tovrin/terminal"}, false},
        {"terminal inbox request", {".tovrin/terminal/inbox/r1.json"}, false},
        {"a folder named terminal elsewhere", {".tovrin/nodes/terminal"}, true},
        {"hand-edit record", {".tovrin/nodes/a/hand.json"}, false},
        {"temporary hand-edit record", {".tovrin/nodes/a/.hand.json.77.3.tmp"}, false},
        {"hand.json.bak is no hand-edit record", {".tovrin/nodes/a/hand.json.bak"}, true},
        {"two terminal files", {".tovrin/nodes/a/terminal.log", ".tovrin/terminal/x"}, false},
        {"hand-edit record and terminal log", {".tovrin/nodes/a/hand.json", ".tovrin/nodes/a/terminal.log"}, true},
        {"terminal log and a page", {".tovrin/nodes/a/terminal.log", ".tovrin/nodes/a/index.html"}, true},
        {"path ending in ..", {".tovrin/nodes/.."}, true},
    };
    for (const auto& c : cases) {
        // A fresh queue and filter for each case, so that no tick is left over from the one
        // before.
        auto [tx, rx] = tick_queue();
        ChangeFilter f(std::move(tx), folder);
        FsReport r;
        for (const auto& p : c.paths) r.paths.push_back(t / p);
        f.on_report(r);
        // Polls without waiting, which works because on_report() has queued its tick by the time
        // it returns.
        bool ticked = rx.next(0ms) == TickReceiver::Next::Tick;
        EXPECT_EQ(ticked, c.ticks) << c.what;
    }
}

TEST(ChangeFilter, IgnoresWatcherErrors) {
    TempDir t;
    auto [tx, rx] = tick_queue();
    ChangeFilter f(std::move(tx), t / ".tovrin");
    // Without the error text both reports would tick: the first has no paths and the second names
    // canvas.json.
    f.on_report({{}, "could not read file changes"});
    f.on_report({{t / ".tovrin/canvas.json"}, "some error"});
    EXPECT_EQ(rx.next(0ms), TickReceiver::Next::Quiet);
}

TEST(ChangeFilter, SessionReportsTickOnlyWhenTheComposerChanges) {
    TempDir t;
    const fs::path folder = t / ".tovrin";
    const fs::path session = folder / "session.json";
    // Has to exist before the filter is built, because its composer is the value the first report
    // is compared with. That report repeats a and must stay quiet.
    test::write_file(session, session_text("0", R"({"model":"a"})"));
    auto [tx, rx] = tick_queue();
    ChangeFilter f(std::move(tx), folder);
    // Writes the file, reports it and polls once. Each call is judged against the composer left by
    // the calls before it, so the order of the checks below matters.
    auto report = [&](const std::string& text) {
        test::write_file(session, text);
        f.on_report({{session}, std::nullopt});
        return rx.next(0ms) == TickReceiver::Next::Tick;
    };
    EXPECT_FALSE(report(session_text("10", R"({"model":"a"})"))) << "viewport only";
    EXPECT_TRUE(report(session_text("10", R"({"model":"b"})"))) << "new composer";
    EXPECT_FALSE(report(session_text("20", R"({"model":"b"})"))) << "same new composer";
    EXPECT_FALSE(report(session_text("20", R"({ "model" : "b" })"))) << "same value, other spelling";
    EXPECT_TRUE(report(session_text("20", ""))) << "composer removed";
    EXPECT_TRUE(report(session_text("20", "null"))) << "null differs from missing";
    EXPECT_FALSE(report(session_text("30", "null")));
    // Text that does not parse tells nothing about the composer, so it must not pass for a
    // removal. The last composer seen was null, and so the complete file with c ticks next.
    EXPECT_FALSE(report("{\"page\":\"p1\",\"viewport\"")) << "half-written: wait for the rest";
    EXPECT_TRUE(report(session_text("40", R"({"model":"c"})"))) << "the rest";
    EXPECT_TRUE(report("[]")) << "a whole file without composer";
    fs::remove(session);
    // The "[]" before had already counted as no composer, so deleting the file changes nothing.
    // After c is written again, the same deletion does tick.
    f.on_report({{session}, std::nullopt});
    EXPECT_EQ(rx.next(0ms), TickReceiver::Next::Quiet) << "deleted: still no composer";
    EXPECT_TRUE(report(session_text("40", R"({"model":"c"})")));
    fs::remove(session);
    f.on_report({{session}, std::nullopt});
    EXPECT_EQ(rx.next(0ms), TickReceiver::Next::Tick) << "deleted: the composer is gone";
    EXPECT_FALSE(report(session_text("40", ""))) << "missing again";

    // The temporary file of an atomic write of session.json follows the same rule.
    test::write_file(session, session_text("50", ""));
    // Only the temporary name is reported, but session.json itself is read. Its composer is
    // missing, as it was at the last report, so there is no tick.
    f.on_report({{folder / ".session.json.4242.7.tmp"}, std::nullopt});
    EXPECT_EQ(rx.next(0ms), TickReceiver::Next::Quiet);
    // A session.json anywhere counts, but the composer is read from the canvas folder's.
    f.on_report({{folder / "nodes/a/session.json"}, std::nullopt});
    EXPECT_EQ(rx.next(0ms), TickReceiver::Next::Quiet);
}

TEST(SessionComposer, ReadsTheMemberOfTheSessionObject) {
    TempDir t;
    const fs::path folder = t / ".tovrin";
    EXPECT_FALSE(session_composer(folder).has_value()) << "missing file";
    test::write_file(folder / "session.json", "[1]");
    EXPECT_FALSE(session_composer(folder).has_value()) << "not an object";
    test::write_file(folder / "session.json", R"({"composer":null})");
    ASSERT_TRUE(session_composer(folder).has_value());
    EXPECT_TRUE(session_composer(folder)->is_null());
    // The object is complete, but the text after it makes the whole file invalid, so its composer
    // must not be used.
    test::write_file(folder / "session.json", R"({"composer":{"b":1,"a":[2]}} x)");
    EXPECT_FALSE(session_composer(folder).has_value()) << "trailing text";
    test::write_file(folder / "session.json", "{\"composer\":\"\xff\"}");
    EXPECT_FALSE(session_composer(folder).has_value()) << "not UTF-8";
}

// ---- The debounce thread ----

TEST(FireAfterQuiet, OneEventPerBurstAndOneLastWhenClosedDuringQuiet) {
    auto sink = std::make_shared<TimedSink>();
    auto [tx, rx] = tick_queue();
    auto sender = std::make_unique<TickSender>(std::move(tx));
    std::thread th(fire_after_quiet, std::move(rx), sink, std::string("/p"), 120ms);
    auto start = Clock::now();
    Clock::time_point last;
    // The longest gap between two ticks. A gap close to the 120 ms quiet period could split the
    // burst into two events, and the test would then say nothing about the code.
    Clock::duration widest{};
    for (int i = 0; i < 5; ++i) {
        sender->send();
        auto now = Clock::now();
        if (i > 0) widest = std::max(widest, now - last);
        last = now;
        std::this_thread::sleep_for(30ms);
    }
    if (widest >= 100ms) {
        // Closing the queue lets the thread end, and it has to be joined before the skip returns:
        // destroying a thread that is still joinable ends the process.
        sender.reset();
        th.join();
        GTEST_SKIP() << "the machine was too busy to tick 30 ms apart";
    }
    ASSERT_TRUE(sink->wait_count(1));
    // The quiet period is 120 ms, but last is read after send() returned, so part of it may have
    // passed by then. The bound leaves 20 ms for that.
    EXPECT_GE(sink->events()[0].at - last, 100ms);
    // Four pauses of 30 ms lie between the first and the last tick, so 120 + 100 = 220. An event
    // timed from the first tick would come after about 120 ms and fail here.
    EXPECT_GE(sink->events()[0].at - start, 220ms);

    sender->send();
    sender.reset();  // closed while the quiet period runs
    // Once the thread has ended, its last event is in the sink, so no wait is needed before
    // reading.
    th.join();
    auto got = sink->events();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].root, "/p");
}

TEST(FireAfterQuiet, EndsWithoutAnEventWhenClosedWhileIdle) {
    auto sink = std::make_shared<TimedSink>();
    auto [tx, rx] = tick_queue();
    // Held in an optional so that the test can destroy the sender, and so close the queue, at a
    // moment it chooses.
    std::optional<TickSender> sender(std::move(tx));
    std::thread th(fire_after_quiet, std::move(rx), sink, std::string("/p"), 120ms);
    sender.reset();
    th.join();
    EXPECT_TRUE(sink->events().empty());
}

// ---- The platform watcher ----

TEST(FsWatcher, AnOverflowingQueueIsReportedAsAReportWithoutPaths) {
    std::ifstream limit_file("/proc/sys/fs/inotify/max_queued_events");
    // Stays in force when the file cannot be opened, since reading from a stream that failed to
    // open leaves the variable alone.
    long limit = 16384;
    limit_file >> limit;
    if (limit > 200000) GTEST_SKIP() << "kernel queue too large to fill quickly";

    TempDir t;
    std::mutex mu;
    std::condition_variable cv;
    bool release = false;
    std::atomic<bool> overflow{false};
    std::atomic<int> reports{0};
    auto made = make_fs_watcher([&](const FsReport& r) {
        // Holds the first report alone. While the callback waits, nothing takes events from the
        // kernel, so its queue can run full.
        if (reports++ == 0) {
            std::unique_lock lk(mu);
            cv.wait(lk, [&] { return release; });  // holds the reader while the queue fills
        }
        // An overflow comes without paths and without an error. ChangeFilter ignores reports with
        // an error, so marking it as one would lose the change.
        if (r.paths.empty() && !r.error) overflow = true;
    });
    ASSERT_TRUE(made.ok()) << made.error();
    ASSERT_TRUE((*made)->watch(t.path(), false).ok());
    test::write_file(t / "f", "x");
    // Flooding may start once the reader is held in the callback; before that it would drain the
    // queue as fast as it fills.
    ASSERT_TRUE(test::eventually([&] { return reports.load() > 0; }, 10s));
    // Two files in turn: the kernel merges a report identical to the one before it.
    test::write_file(t / "g", "x");
    for (long i = 0; i < limit + 100; ++i)
        ::utimensat(AT_FDCWD, (t / (i % 2 ? "f" : "g")).c_str(), nullptr, 0);
    {
        // Set under the mutex, so the change cannot fall between the waiter's check and its sleep
        // and leave it waiting.
        std::lock_guard lk(mu);
        release = true;
    }
    cv.notify_all();
    EXPECT_TRUE(test::eventually([&] { return overflow.load(); }, 20s));
    // Ends the watcher while the mutex, the condition variable and the flags its callback uses
    // still exist.
    made->reset();
}

// ---- Watching a project ----

class WatchTest : public ::testing::Test {
protected:
    // Members are destroyed in reverse order, so watchers goes before the sink it reports to and
    // the folder it watches.
    TempDir t;
    std::shared_ptr<TimedSink> sink = std::make_shared<TimedSink>();
    Watchers watchers;
    std::string root = t.str();

    void write(const std::string& rel, const std::string& content = "x") {
        test::write_file(t / rel, content);
    }
};

TEST_F(WatchTest, TenWritesFiftyMillisecondsApartGiveOneEventAfterTheLast) {
    ASSERT_TRUE(watchers.watch(sink, root).ok());
    Clock::time_point last;
    Clock::duration widest{};
    for (int i = 0; i < 10; ++i) {
        write(".tovrin/nodes/a/index.html", "v" + std::to_string(i));
        auto now = Clock::now();
        if (i > 0) widest = std::max(widest, now - last);
        last = now;
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(sink->wait_count(1));
    // A gap near the quiet period could rightly give two events, so the count below would prove
    // nothing.
    if (widest >= 100ms) GTEST_SKIP() << "the machine was too busy to write 50 ms apart";
    // Leaves time for a second event, which would show that the burst was split.
    std::this_thread::sleep_for(kSettle);
    auto got = sink->events();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].root, root);
    // Measured from the last write: an event timed from the first one would already have come
    // during the loop. The upper bound is wide because a loaded machine may deliver late.
    EXPECT_GE(got[0].at - last, 110ms);
    EXPECT_LT(got[0].at - last, 5s);
}

TEST_F(WatchTest, CreatesTheCanvasFolderAndWatchesNodeFoldersMadeLater) {
    ASSERT_FALSE(fs::exists(t / ".tovrin"));
    ASSERT_TRUE(watchers.watch(sink, root).ok());
    EXPECT_TRUE(fs::is_directory(t / ".tovrin/nodes"));

    // Makes three levels in one go. inotify watches single folders, not trees, so the inner ones
    // can exist before their parent is watched and have to be found by looking into it.
    fs::create_directories(t / ".tovrin/nodes/fresh/deep/deeper");
    ASSERT_TRUE(sink->wait_count(1));
    std::this_thread::sleep_for(kSettle);
    // Drops the events of the creation, so that the next one can come from the write alone.
    sink->clear();

    write(".tovrin/nodes/fresh/deep/deeper/index.html");
    EXPECT_TRUE(sink->wait_count(1)) << "a folder created after the watch started is watched";
    std::this_thread::sleep_for(kSettle);
    sink->clear();

    // A folder moved in from elsewhere is watched as well.
    fs::create_directories(t / "outside/moved");
    // The folder arrives complete through one rename, with no creation report of its own inside
    // the watched tree. Its watch therefore has to come from handling the move.
    fs::rename(t / "outside/moved", t / ".tovrin/nodes/moved");
    ASSERT_TRUE(sink->wait_count(1));
    std::this_thread::sleep_for(kSettle);
    sink->clear();
    write(".tovrin/nodes/moved/node.json", "{}");
    EXPECT_TRUE(sink->wait_count(1));
}

TEST_F(WatchTest, UsesAreCountedPerRootTextAndTheLastUnwatchStops) {
    ASSERT_TRUE(watchers.watch(sink, root).ok());
    ASSERT_TRUE(watchers.watch(sink, root).ok());
    // Two uses minus one leaves one, so the watch goes on. The second unwatch below brings the
    // count to zero.
    watchers.unwatch(root);
    write(".tovrin/canvas.json", "{}");
    ASSERT_TRUE(sink->wait_count(1)) << "still watched after one of two unwatches";
    std::this_thread::sleep_for(kSettle);
    // A second watch on the same root would have sent its own event for this single write.
    EXPECT_EQ(sink->events().size(), 1u) << "one watch, not two";
    sink->clear();

    watchers.unwatch(root);
    write(".tovrin/canvas.json", "{\"version\":2}");
    write(".tovrin/nodes/b/node.json", "{}");
    std::this_thread::sleep_for(kSettle);
    EXPECT_TRUE(sink->events().empty());

    // Unknown and relative roots are accepted and change nothing.
    watchers.unwatch(root);
    watchers.unwatch("relative/path");
    // Differs from the watched text by its slash, so it names a root that was not being watched.
    watchers.unwatch(root + "/");
}

// Watches are kept by the text of the root, not by the folder it leads to, and each event carries
// back the text its caller gave. This differs from write_session_at, where several spellings of a
// folder share one entry.
TEST_F(WatchTest, RootTextsWithAndWithoutTrailingSlashAreTwoWatches) {
    ASSERT_TRUE(watchers.watch(sink, root).ok());
    ASSERT_TRUE(watchers.watch(sink, root + "/").ok());
    write(".tovrin/nodes/a/node.json", "{}");
    ASSERT_TRUE(sink->wait_count(2));
    std::this_thread::sleep_for(kSettle);
    auto got = sink->events();
    ASSERT_EQ(got.size(), 2u);
    // Each watch has its own debounce, so the two events may come in either order.
    std::set<std::string> roots{got[0].root, got[1].root};
    EXPECT_EQ(roots, (std::set<std::string>{root, root + "/"}));
}

TEST(Watchers, UnwatchDuringTheQuietPeriodStillSendsThatEvent) {
    TempDir t;
    auto sink = std::make_shared<TimedSink>();
    // A long quiet period, so the change surely arrives within it.
    Watchers watchers(5s);
    ASSERT_TRUE(watchers.watch(sink, t.str()).ok());
    test::write_file(t / ".tovrin/nodes/a/node.json", "{}");
    // Time enough for the change to reach the queue, yet far inside the 5 s quiet period, so the
    // event is still pending when the watch stops.
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(sink->events().empty());
    watchers.unwatch(t.str());
    // Checked without waiting: unwatch() must not return before the pending event has been sent.
    ASSERT_EQ(sink->events().size(), 1u) << "sent when the watch stopped";
    EXPECT_EQ(sink->events()[0].root, t.str());
}

TEST_F(WatchTest, NoiseFilesDoNotWakeTheInterface) {
    // Makes the node folder before the watch starts, since its creation would rightly cause an
    // event.
    write(".tovrin/nodes/t/node.json", "{}");
    ASSERT_TRUE(watchers.watch(sink, root).ok());
    std::this_thread::sleep_for(100ms);
    {
        std::ofstream log(t / ".tovrin/nodes/t/terminal.log", std::ios::app);
        // The flush after each line makes twenty separate writes, as a running terminal would,
        // instead of one at the end.
        for (int i = 0; i < 20; ++i) log << "output line " << i << "\n" << std::flush;
    }
    // A rename touches the old and the new name. Both fall under the terminal rule, so even a
    // report that holds the two together is dropped.
    fs::rename(t / ".tovrin/nodes/t/terminal.log", t / ".tovrin/nodes/t/terminal.log.1");
    // write_atomic() also passes through a temporary name, which has to be recognised as noise
    // along with the final one.
    ASSERT_TRUE(write_atomic(t / ".tovrin/nodes/t/terminal.log.json", "{\"start\":0}").ok());
    ASSERT_TRUE(write_atomic(t / ".tovrin/terminal/inbox/r1.json", "{}").ok());
    ASSERT_TRUE(write_atomic(t / ".tovrin/nodes/t/hand.json", "{}").ok());
    std::this_thread::sleep_for(kSettle);
    EXPECT_TRUE(sink->events().empty());
}

TEST_F(WatchTest, SessionWritesWakeOnlyForANewComposer) {
    const fs::path session = t / ".tovrin/session.json";
    // Written before the watch starts, so that a is the composer later writes are compared with.
    write(".tovrin/session.json", session_text("0", R"({"model":"a"})"));
    ASSERT_TRUE(watchers.watch(sink, root).ok());

    // A view-only write through a temporary file and a rename, as the application writes it.
    ASSERT_TRUE(write_atomic(session, session_text("100", R"({"model":"a"})")).ok());
    std::this_thread::sleep_for(kSettle);
    EXPECT_TRUE(sink->events().empty()) << "view-only session write";

    // An agent rewriting the composer.
    ASSERT_TRUE(write_atomic(session, session_text("100", R"({"model":"b"})")).ok());
    ASSERT_TRUE(sink->wait_count(1));
    std::this_thread::sleep_for(kSettle);
    // Creating, filling and renaming the temporary file are several changes on disk, but they must
    // end in one event.
    EXPECT_EQ(sink->events().size(), 1u);
    sink->clear();

    // In place, without a temporary file.
    write(".tovrin/session.json", session_text("200", R"({"model":"b"})"));
    std::this_thread::sleep_for(kSettle);
    EXPECT_TRUE(sink->events().empty());
}

TEST_F(WatchTest, RefusesRootsThatAreNoFolders) {
    // Three obstacles in turn: a relative path, a root that is a file, and a plain file where the
    // canvas folder should go. The first two are found by checking the root, the third when
    // creating the folder fails.
    EXPECT_EQ(watchers.watch(sink, "rel").error(), "the project path is not absolute: rel");
    write("file");
    EXPECT_EQ(watchers.watch(sink, (t / "file").string()).error(), "not a folder: " + (t / "file").string());
    write(".tovrin", "a file in the way");
    auto r = watchers.watch(sink, root);
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().starts_with("could not create the canvas folder: ")) << r.error();
    // Nothing was recorded: once the way is clear, the watch is built.
    fs::remove(t / ".tovrin");
    ASSERT_TRUE(watchers.watch(sink, root).ok());
    write(".tovrin/canvas.json", "{}");
    EXPECT_TRUE(sink->wait_count(1));
}

}  // namespace
}  // namespace tovrin::canvas
