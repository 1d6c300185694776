/*
 * Tests how the terminal host keeps questions open until a person, a time-out, the end of a
 * terminal or a shutdown settles them. An asking thread blocks in ask() while the test thread
 * waits for the "approval" event, answers through the host, and then reads the decision from the
 * future. The same outcome is checked in the "approval-resolved" events, which a shutdown does not
 * send. Each test must settle what it asked, or its futures block when they are destroyed.
 */
#include <gtest/gtest.h>

#include <future>

#include "fixture.hpp"

namespace tovrin::terminal::test {
namespace {

class Approvals : public HostTest {
protected:
    TerminalApproval approval(const std::string& id, const std::string& terminal, ApprovalKind kind,
                              bool destructive = false) {
        TerminalApproval a;
        a.id = id;
        a.terminal = terminal;
        a.kind = kind;
        a.text = "make";
        a.by = "agent";
        a.destructive = destructive;
        if (destructive) a.reasons = {"runs as root (sudo)"};
        return a;
    }

    // Asks on a thread of its own; answers once the approval has been announced (it is in the
    // table before its event leaves).
    std::future<std::optional<Decision>> ask_async(const std::string& r, TerminalApproval a) {
        TerminalHost h = host();  // made here, not on the asking thread
        // A future from std::async waits for its thread when destroyed, so a test that stops early
        // is held until the approval is answered or times out. The thread works on its own copy of
        // the host handle.
        auto fut = std::async(std::launch::async, [h, r, a]() mutable { return h.ask(r, a); });
        std::string id = a.id;
        EXPECT_TRUE(wait_event([&](const OJson& e) {
            return e["type"] == "approval" && e["root"] == r && e["approval"]["id"] == id;
        }));
        return fut;
    }

    void SetUp() override {
        // A failing check must not leave an asking thread waiting for the full ten minutes.
        HostConfig c = config();
        c.approval_timeout = 60s;
        // Filled before the test body, so host() finds this host and does not make one with the
        // plain config().
        host_.emplace(make_host(c));
    }

    std::vector<OJson> resolved_for(const std::string& id) {
        std::vector<OJson> out;
        for (auto& e : events_of("approval-resolved"))
            if (e["requestId"] == id) out.push_back(e);
        return out;
    }
};

TEST_F(Approvals, AnsweredExactlyOnce) {
    auto fut = ask_async(root, approval("r1", "t1", ApprovalKind::Send));
    auto announced = events_of("approval");
    ASSERT_EQ(announced.size(), 1u);
    // rfind with position 0 tests for a prefix. The comparison stops at "at" because the time
    // differs on each run.
    EXPECT_EQ(dump_compact(announced[0]).rfind(R"({"type":"approval","root":")" + root +
                                                   R"(","approval":{"id":"r1","terminal":"t1","kind":"send","text":"make","by":"agent","destructive":false,"reasons":[],"at":")",
                                               0),
              0u);
    ASSERT_TRUE(host().resolve_approval(root, "r1", true, ApprovalScope::Terminal));
    // The opposite answer comes second and must change nothing: the decision below still allows
    // and only one event is recorded.
    EXPECT_EQ(host().resolve_approval(root, "r1", false, ApprovalScope::Once).error(),
              "no open terminal approval r1");
    auto d = fut.get();
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->allow);
    EXPECT_TRUE(d->remember);
    EXPECT_FALSE(d->expired);
    auto ev = resolved_for("r1");
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(dump_compact(ev[0]), R"({"type":"approval-resolved","root":")" + root +
                                       R"(","requestId":"r1","allow":true,"scope":"terminal"})");
    EXPECT_TRUE(host().approvals(root).empty());
}

TEST_F(Approvals, ScopeTerminalOnDestructiveIsOnce) {
    auto fut = ask_async(root, approval("r1", "t1", ApprovalKind::Send, true));
    ASSERT_TRUE(host().resolve_approval(root, "r1", true, ApprovalScope::Terminal));
    // The person chose the whole terminal, but a destructive send is allowed just this once:
    // remember stays false and the event reports the narrowed scope.
    EXPECT_FALSE(fut.get()->remember);
    EXPECT_EQ(resolved_for("r1")[0]["scope"], "once");

    // Declining with scope "terminal" on a harmless approval keeps the requested scope.
    auto fut2 = ask_async(root, approval("r2", "t1", ApprovalKind::Send));
    ASSERT_TRUE(host().resolve_approval(root, "r2", false, ApprovalScope::Terminal));
    auto d = fut2.get();
    EXPECT_FALSE(d->allow);
    EXPECT_EQ(resolved_for("r2")[0]["scope"], "terminal");
    EXPECT_EQ(resolved_for("r2")[0]["allow"], false);
}

TEST_F(Approvals, TimeOut) {
    HostConfig c = config();
    c.approval_timeout = 300ms;
    host_.emplace(make_host(c));
    // Called on the test's own thread, because nobody answers: it returns when the 300 ms are
    // over.
    auto d = host().ask(root, approval("late", "t1", ApprovalKind::Open));
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->expired);
    EXPECT_FALSE(d->allow);
    auto ev = resolved_for("late");
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0]["allow"], false);
    EXPECT_EQ(ev[0]["scope"], "once");
    auto a = events_of("approval")[0]["approval"];
    // at and expiresAt differ by exactly the time-out.
    std::string at = a["at"], until = a["expiresAt"];
    // Turns the minutes, seconds and milliseconds of an ISO time into milliseconds. In
    // "2024-01-01T10:59:59.900Z" they start at 14, 17 and 20, giving 3599900.
    auto ms = [](const std::string& iso) {
        return std::stoll(iso.substr(17, 2)) * 1000 + std::stoll(iso.substr(20, 3)) +
               std::stoll(iso.substr(14, 2)) * 60000;
    };
    // The hour is ignored, so crossing it makes the difference negative. From 59:59.900 to
    // 00:00.200 it is 200 - 3599900 = -3599700; adding an hour gives 300 again.
    EXPECT_EQ((ms(until) - ms(at) + 3600000) % 3600000, 300);
    auto r = declined("late", std::nullopt, true);
    EXPECT_EQ(receipt_line(r), R"({"id":"late","status":"expired","message":"The person did not answer in time."})"
                               "\n");
}

// Two projects may use the same request id: each answer reaches only its own project.
TEST_F(Approvals, KeyedByProjectAndId) {
    TempDir other;
    auto a = ask_async(root, approval("same", "t1", ApprovalKind::Send));
    auto b = ask_async(other.str(), approval("same", "t9", ApprovalKind::Send));
    EXPECT_EQ(host().approvals(root).size(), 1u);
    EXPECT_EQ(host().approvals(root)[0].terminal, "t1");
    // The root is compared as written, so a trailing slash finds nothing.
    EXPECT_EQ(host().approvals(root + "/").size(), 0u);
    // The same id live twice in one project is refused, and the first stays pending.
    EXPECT_FALSE(host().ask(root, approval("same", "t2", ApprovalKind::Send)));
    EXPECT_FALSE(host().resolve_approval_by_id("same", true));  // ambiguous

    // Settling the other project's question first leaves a single "same", so the answer by id
    // alone further down is no longer ambiguous. In between, the first question must still be
    // waiting.
    ASSERT_TRUE(host().resolve_approval(other.str(), "same", false, ApprovalScope::Once));
    EXPECT_FALSE(b.get()->allow);
    EXPECT_EQ(a.wait_for(100ms), std::future_status::timeout);
    EXPECT_TRUE(host().resolve_approval_by_id("same", true));
    EXPECT_TRUE(a.get()->allow);
    EXPECT_FALSE(host().resolve_approval_by_id("same", true));
}

TEST_F(Approvals, ListedOldestFirst) {
    // The ids are asked out of alphabetical order, so a list sorted by id alone would fail unless
    // the times are equal.
    auto f1 = ask_async(root, approval("b", "t1", ApprovalKind::Send));
    auto f2 = ask_async(root, approval("a", "t1", ApprovalKind::Send));
    auto f3 = ask_async(root, approval("c", "t2", ApprovalKind::Open));
    auto list = host().approvals(root);
    ASSERT_EQ(list.size(), 3u);
    for (std::size_t i = 1; i < list.size(); ++i)
        EXPECT_TRUE(list[i - 1].at < list[i].at || (list[i - 1].at == list[i].at && list[i - 1].id < list[i].id));
    // Releases the three asking threads at once; otherwise each get() would wait for the 60 s
    // time-out.
    host().shutdown();
    for (auto* f : {&f1, &f2, &f3}) EXPECT_TRUE(f->get()->expired);
    // Shutdown answers without events.
    EXPECT_TRUE(events_of("approval-resolved").empty());
}

// When a terminal ends, the sends waiting for it are declined; opens are not touched.
TEST_F(Approvals, EndOfTerminalDeclinesItsSends) {
    // The command ends after reading one line, which the "\r" below supplies. That input goes
    // straight to the host and needs no approval.
    auto info = open_command("read line");
    auto send = ask_async(root, approval("s1", info.id, ApprovalKind::Send));
    auto open = ask_async(root, approval("o1", info.id, ApprovalKind::Open));
    auto other = ask_async(root, approval("s2", "elsewhere", ApprovalKind::Send));
    ASSERT_TRUE(host().input(root, info.id, "\r"));
    ASSERT_TRUE(wait_ended(info.id));
    auto d = send.get();
    EXPECT_FALSE(d->allow);
    // Not expired: this sets a decline caused by the terminal's end apart from a time-out.
    EXPECT_FALSE(d->expired);
    ASSERT_EQ(resolved_for("s1").size(), 1u);
    EXPECT_EQ(resolved_for("s1")[0]["allow"], false);
    auto left = host().approvals(root);
    // The two left differ from s1 in one respect each: o1 names the same terminal but is an open,
    // s2 is a send but to another terminal.
    ASSERT_EQ(left.size(), 2u);
    ASSERT_TRUE(host().resolve_approval(root, "o1", true, ApprovalScope::Once));
    ASSERT_TRUE(host().resolve_approval(root, "s2", true, ApprovalScope::Once));
    EXPECT_TRUE(open.get()->allow);
    EXPECT_TRUE(other.get()->allow);
}

}  // namespace
}  // namespace tovrin::terminal::test
