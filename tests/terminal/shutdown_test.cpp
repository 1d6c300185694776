/*
 * Exercises stopping the terminal host, first with nothing running and then with everything at
 * once: an obedient loop, one that ignores the hang-up, an interactive shell and an approval still
 * waiting for its answer. Shutdown must release the waiting caller, end every process group and
 * take the root out of service, all within a bounded time.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <future>

#include "fixture.hpp"

namespace tovrin::terminal::test {
namespace {

using tovrin::test::eventually;
using tovrin::test::group_gone;

class Shutdown : public HostTest {};

TEST_F(Shutdown, BeforeAnyUseReturnsAtOnce) {
    Terminals terminals;
    // Called before a host has been made, it must neither block nor spoil the handles made
    // afterwards.
    terminals.shutdown();
    auto sink_ptr = std::make_shared<tovrin::test::RecordingSink>();
    TerminalHost a = terminals.host(sink_ptr);
    TerminalHost b = terminals.host(nullptr);
    // One host: state seen through one handle is seen through the other.
    a.serve(root);
    EXPECT_TRUE(b.is_served(root));
    terminals.shutdown();
    EXPECT_FALSE(a.is_served(root));
}

TEST_F(Shutdown, StopsEverythingWithinTheGrace) {
    fs::create_directories(fs::path(root) / ".tovrin");
    HostConfig c = config();
    c.poll_interval = 20ms;
    host_.emplace(make_host(c));
    host().serve(root);
    ASSERT_TRUE(eventually([&] { return fs::exists(host_heartbeat_path(root)); }, WAIT));

    std::vector<TerminalInfo> infos;
    infos.push_back(open_command("echo ready; while :; do sleep 1; done"));
    infos.push_back(open_command("trap '' HUP; echo ready; while :; do sleep 1; done"));
    ASSERT_TRUE(host().open(root, {}, true));
    infos.push_back(host().terminals(root).back());
    // The second command prints ready after setting its trap, so from here on it is sure to ignore
    // the hang-up.
    for (std::size_t i = 0; i < 2; ++i) ASSERT_TRUE(wait_output(infos[i].id, "ready"));

    // ask blocks until the approval is settled, so it runs on another thread. Shutdown settles it
    // as expired, without an approval-resolved event.
    auto pending = std::async(std::launch::async, [&] {
        TerminalApproval a;
        a.id = "waiting";
        a.terminal = infos[0].id;
        a.kind = ApprovalKind::Open;
        return host().ask(root, a);
    });
    ASSERT_TRUE(eventually([&] { return host().approvals(root).size() == 1; }, WAIT));

    auto t0 = std::chrono::steady_clock::now();
    host().shutdown();
    auto took = std::chrono::steady_clock::now() - t0;
    std::cout << "shutdown took "
              << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms\n";
    EXPECT_LT(took, 10s);  // about 2.5 s; a loose bound for loaded machines

    EXPECT_TRUE(pending.get()->expired);
    EXPECT_TRUE(events_of("approval-resolved").empty());
    EXPECT_FALSE(host().is_served(root));
    EXPECT_FALSE(fs::exists(host_heartbeat_path(root)));
    for (const auto& info : infos) {
        // These pids were saved at opening, because the metadata of an ended terminal no longer
        // has one.
        ASSERT_GT(info.meta.pid.value_or(0), 0);
        EXPECT_TRUE(eventually([&] { return group_gone(static_cast<int>(*info.meta.pid)); }, WAIT))
            << info.id;
    }
    // The one that ignored the hang-up was killed.
    auto killed = wait_ended(infos[1].id);
    ASSERT_TRUE(killed);
    EXPECT_EQ((*killed)["info"]["meta"]["signal"], "SIGKILL");
}

}  // namespace
}  // namespace tovrin::terminal::test
