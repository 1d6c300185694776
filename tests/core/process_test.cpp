#include <gtest/gtest.h>
#include <signal.h>

#include <thread>

#include "core/pool.hpp"
#include "core/process.hpp"
#include "core/reaper.hpp"
#include "support/support.hpp"

namespace tovrin {
namespace {

using namespace std::chrono_literals;
using proc::Command;
using proc::RunOptions;
using proc::RunResult;
namespace fs = std::filesystem;

Command sh_cmd(const std::string& script) {
    Command c;
    c.program = "/bin/sh";
    c.args = {"-c", script};
    return c;
}

TEST(Run, ExitCodesOutputsAndSignals) {
    auto r = proc::run(sh_cmd("printf a; printf b >&2; exit 3"));
    EXPECT_EQ(r.end, RunResult::End::Exited);
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(r.out, "a");
    EXPECT_EQ(r.err, "b");

    auto k = proc::run(sh_cmd("printf x; kill -TERM $$"));
    EXPECT_EQ(k.end, RunResult::End::Signaled);
    EXPECT_EQ(k.signal, SIGTERM);
    EXPECT_EQ(k.out, "x");

    Command missing;
    missing.program = "/no/such/program";
    auto m = proc::run(missing);
    EXPECT_EQ(m.end, RunResult::End::StartFailed);
    EXPECT_EQ(m.start_errno, ENOENT);

    Command bare;
    bare.program = "definitely-not-a-program-here";
    EXPECT_EQ(proc::run(bare).start_errno, ENOENT);
}

TEST(Run, FeedsStandardInputAndUsesFolderAndEnvironment) {
    test::TempDir t;
    Command c = sh_cmd("cat; pwd; printf \"$FOO\"; printf \"${GONE-unset}\"");
    c.cwd = t.path();
    c.env.set("FOO", "bar");
    c.env.set("GONE", "x");
    c.env.unset("GONE");
    RunOptions o;
    o.input = "hello\n";
    auto r = proc::run(c, o);
    EXPECT_EQ(r.out, "hello\n" + t.str() + "\nbarunset");
}

TEST(Run, ReadsLargeOutputOnBothStreamsWithoutDeadlock) {
    auto r = proc::run(sh_cmd("head -c 10000000 /dev/zero; head -c 3000000 /dev/zero >&2"));
    EXPECT_TRUE(r.success());
    EXPECT_EQ(r.out.size(), 10000000u);
    EXPECT_EQ(r.err.size(), 3000000u);

    // A large standard input while the child writes a lot back.
    RunOptions o;
    o.input = std::string(5000000, 'x');
    auto echo = proc::run(sh_cmd("cat"), o);
    EXPECT_EQ(echo.out.size(), 5000000u);
}

TEST(Run, LimitKillsTheWholeGroup) {
    test::TempDir t;
    auto pidfile = t / "grandchild.pid";
    RunOptions o;
    o.limit = 300ms;
    auto start = std::chrono::steady_clock::now();
    auto r = proc::run(sh_cmd("sleep 30 & echo $! > " + pidfile.string() + "; wait"), o);
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(r.end, RunResult::End::TimedOut);
    EXPECT_LT(took, 5s);
    ASSERT_TRUE(test::eventually([&] { return fs::exists(pidfile); }, 2s));
    int gc = std::stoi(test::read_file(pidfile));
    EXPECT_TRUE(test::eventually([&] { return test::process_gone(gc); }, 2s)) << "grandchild survived";
    EXPECT_EQ(proc::took_too_long("git status", 1500ms),
              "git status took longer than 1.5 seconds and was stopped.");
    EXPECT_EQ(proc::took_too_long("git", 60000ms), "git took longer than 60 seconds and was stopped.");
}

TEST(Run, DescendantHoldingThePipeDoesNotHangTheCaller) {
    RunOptions o;
    o.drain = 200ms;
    auto start = std::chrono::steady_clock::now();
    auto r = proc::run(sh_cmd("(sleep 5 &) ; echo done"), o);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    EXPECT_TRUE(r.success());
    EXPECT_EQ(r.out, "done\n");
}

TEST(Child, ChildrenDoNotInheritDescriptorsAndGetDefaultSigpipe) {
    proc::ignore_sigpipe();
    // SIGPIPE back at its default: the writer dies of it instead of getting an error.
    auto r = proc::run(sh_cmd("ls /proc/self/fd | wc -l; grep SigIgn /proc/self/status"));
    ASSERT_TRUE(r.success()) << r.err;
    // 0, 1, 2 and the descriptor ls opens for the listing.
    EXPECT_LE(std::stoi(r.out), 4) << r.out;
    auto mask = std::stoull(r.out.substr(r.out.find("SigIgn:") + 7), nullptr, 16);
    EXPECT_EQ(mask & (1ull << (SIGPIPE - 1)), 0u) << r.out;
}

TEST(Child, TrackedGroupsAreStoppedAtShutdown) {
    Command c = sh_cmd("trap '' TERM; sleep 100 & wait");
    c.track = true;
    auto child = proc::Child::spawn(c, {proc::Stdio::Null, proc::Stdio::Null, proc::Stdio::Null});
    ASSERT_TRUE(child.ok());
    pid_t pg = child->pid();
    EXPECT_EQ(proc::tracked_groups(), std::vector<pid_t>{pg});
    std::thread waiter([&] { (void)child->wait(); });
    std::this_thread::sleep_for(100ms);
    auto start = std::chrono::steady_clock::now();
    proc::stop_tracked_groups(300ms);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    waiter.join();
    EXPECT_TRUE(test::eventually([&] { return test::group_gone(pg); }, 2s));
    EXPECT_TRUE(proc::tracked_groups().empty());
}

TEST(Pool, RunsBlockingWorkSideBySide) {
    Pool pool(64);
    std::atomic<int> running{0}, done{0};
    std::atomic<bool> all_met{true};
    // Each task waits until all sixteen run at once: a pool that queued any of them behind
    // another would leave the others waiting out their time.
    for (int i = 0; i < 16; ++i)
        pool.submit([&] {
            ++running;
            if (!test::eventually([&] { return running.load() >= 16; }, 20s)) all_met = false;
            ++done;
        });
    EXPECT_TRUE(test::eventually([&] { return done == 16; }, 30s));
    EXPECT_TRUE(all_met);
    pool.submit([] { throw std::runtime_error("boom"); });
    pool.submit([&] { ++done; });
    EXPECT_TRUE(test::eventually([&] { return done == 17; }, 2s));
}

// Work handed over one piece after another, with gaps around the time an idle worker looks for
// more before it sleeps, and two pieces at once: every piece runs, none is left unwoken.
TEST(Pool, WorkHandedOverOneAfterAnotherIsNeverLeftWaiting) {
    Pool pool(8);
    std::mutex mu;
    std::condition_variable cv;
    int done = 0;
    auto piece = [&] {
        std::lock_guard lk(mu);
        ++done;
        cv.notify_all();
    };
    for (auto gap : {0us, 20us, 200us, 300us, 2000us}) {
        for (int i = 0; i < 300; ++i) {
            const int pieces = i % 5 == 0 ? 2 : 1;
            std::unique_lock lk(mu);
            const int expected = done + pieces;
            for (int k = 0; k < pieces; ++k) pool.submit(piece);
            ASSERT_TRUE(cv.wait_for(lk, 10s, [&] { return done == expected; }))
                << "gap " << gap.count() << " us, piece " << i;
            lk.unlock();
            std::this_thread::sleep_for(gap);
        }
    }
}

// A grandchild whose parent ended first is handed to the application, which reaps it once it
// has ended, without anyone waiting for it.
TEST(Reaper, AdoptedProcessesAreReapedWhenTheyEnd) {
    proc::become_subreaper();
    auto r = proc::run(sh_cmd("sleep 0.2 >/dev/null 2>&1 & echo $!"));
    ASSERT_EQ(r.code, 0);
    const pid_t orphan = std::stoi(r.out);
    ASSERT_GT(orphan, 0);
    // Gone from the process table: a zombie nobody reaped would stay in it.
    EXPECT_TRUE(test::eventually([&] { return !fs::exists("/proc/" + std::to_string(orphan)); }, 20s));
}

}  // namespace
}  // namespace tovrin
