/*
 * Checks the orchestrator sidecar from the inside out. The first tests use pure functions: one
 * output line becomes a typed value, and one host call becomes a reply line. The later ones run a
 * live Sidecar against a fake program: each call is written to it as a JSON line with an id, and
 * the fake notes what it received in orch.jsonl. A test then compares three things: the answer,
 * those notes, and the events in the recording sink. The process starts with the first call rather
 * than with the Sidecar, so environment overrides made before that call reach it.
 */
#include "runs/orch.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <cerrno>
#include <future>

#include "core/text.hpp"
#include "fixture.hpp"

namespace tovrin::runs {
namespace {

using namespace test;
using tovrin::test::RecordingSink;

TEST(ParseLine, FirstMatchWins) {
    struct Case {
        std::string line;
        std::string kind;
        std::string detail;  // the reply's result or error, the host call's method
    };
    // A whole, non-negative numeric id settles the matter first, so `{"id":3,"event":"ready"}` is
    // a reply without `ok`, hence an error. With "3", -1 or 1.5 as id the line falls through to
    // its `event`. A host line also needs a non-negative `call`, or it is ignored.
    std::vector<Case> cases = {
        {"not json", "ignored", ""},
        {"[1]", "ignored", ""},
        {R"({"id":3,"ok":true})", "reply", "null"},
        {R"({"id":3,"ok":true,"result":{"b":1,"a":2}})", "reply", R"({"b":1,"a":2})"},
        {R"({"id":3,"ok":false})", "error", "the orchestrator failed"},
        {R"({"id":3,"ok":"true","result":1})", "error", "the orchestrator failed"},
        {R"({"id":3,"ok":false,"error":""})", "error", ""},
        {R"({"id":3,"event":"ready"})", "error", "the orchestrator failed"},  // a reply, not a ready event
        {R"({"id":"3","event":"ready"})", "ready", ""},
        {R"({"id":-1,"event":"ready"})", "ready", ""},
        {R"({"id":1.5,"event":"orch","root":"/p"})", "event", ""},
        {R"({"event":"host","call":7,"method":"terminalApprove","params":{"allow":true}})", "host", "terminalApprove"},
        {R"({"event":"host","method":"terminalApprove"})", "ignored", ""},
        {R"({"event":"host","call":-7,"method":"terminalApprove"})", "ignored", ""},
        {R"({"event":"other"})", "ignored", ""},
    };
    for (const auto& c : cases) {
        auto parsed = parse_line(c.line);
        std::string kind = std::visit(
            [](const auto& v) -> std::string {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, SidecarReply>) return v.result ? "reply" : "error";
                if constexpr (std::is_same_v<T, SidecarEvent>) return "event";
                if constexpr (std::is_same_v<T, SidecarReady>) return "ready";
                if constexpr (std::is_same_v<T, SidecarHostCall>) return "host";
                return "ignored";
            },
            parsed);
        EXPECT_EQ(kind, c.kind) << c.line;
        if (auto* r = std::get_if<SidecarReply>(&parsed)) {
            EXPECT_EQ(r->id, 3u);
            // The result keeps the sender's key order: `{"b":1,"a":2}` comes back with b first.
            EXPECT_EQ(r->result ? dump_compact(*r->result) : r->result.error(), c.detail) << c.line;
        }
        if (auto* h = std::get_if<SidecarHostCall>(&parsed)) {
            EXPECT_EQ(h->call, 7u);
            EXPECT_EQ(h->method, c.detail);
            EXPECT_EQ(dump_compact(h->params), R"({"allow":true})");
        }
    }
}

TEST(HostCall, RepliesAndErrors) {
    // Records what reaches the callback, to show that refused calls never get that far.
    std::vector<std::pair<std::string, bool>> seen;
    SidecarHost host;
    host.approve = [&](const std::string& id, bool allow) {
        seen.emplace_back(id, allow);
        return id == "open";
    };
    auto line = [&](const std::string& method, const std::string& params) {
        return host_reply_line(7, host_call(host, method, OJson::parse(params)));
    };
    // The callback's answer travels in `result`, while `ok` only says that the call was carried
    // out. A refusal for "r1" is therefore ok:true with result:false.
    EXPECT_EQ(line("terminalApprove", R"({"requestId":"r1","allow":true})"), "{\"ok\":true,\"reply\":7,\"result\":false}\n");
    EXPECT_EQ(line("terminalApprove", R"({"requestId":"open","allow":false})"),
              "{\"ok\":true,\"reply\":7,\"result\":true}\n");
    EXPECT_EQ(line("terminalKill", "{}"), "{\"error\":\"terminalKill is not a host call\",\"ok\":false,\"reply\":7}\n");
    EXPECT_EQ(line("terminalApprove", R"({"allow":true})"), "{\"error\":\"requestId is missing\",\"ok\":false,\"reply\":7}\n");
    // A number is not taken for a boolean: `allow` of 1 counts as missing.
    EXPECT_EQ(line("terminalApprove", R"({"requestId":"r","allow":1})"),
              "{\"error\":\"allow is missing\",\"ok\":false,\"reply\":7}\n");
    // Null params are treated like an object without members, so the first required field is the
    // one reported.
    EXPECT_EQ(line("terminalApprove", "null"), "{\"error\":\"requestId is missing\",\"ok\":false,\"reply\":7}\n");
    // Of the six calls above only the two well-formed ones got to `approve`.
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, bool>>{{"r1", true}, {"open", false}}));
}

TEST(ExitStatusText, CodeOrSignal) {
    EXPECT_EQ(exit_status_text(true, 1, 0), "exit status: 1");
    // When the first argument is false the code (-1 here) is left out and the signal number is
    // used.
    EXPECT_EQ(exit_status_text(false, -1, SIGKILL), "signal: 9 (SIGKILL)");
}

TEST(OrchProgram, BesideTheExecutable) {
    TempDir t;
    EXPECT_FALSE(orch_program_beside(t / "app"));
    fs::create_directories(t / "tovrin-orch");
    // A folder of the right name does not count as the program.
    EXPECT_FALSE(orch_program_beside(t / "app"));
    fs::remove(t / "tovrin-orch");
    tovrin::test::write_script(t / "tovrin-orch", "#!/bin/sh\n");
    EXPECT_EQ(orch_program_beside(t / "app"), t / "tovrin-orch");
}

struct SidecarTest : ::testing::Test, Fixture {
    ScopedEnv orch_record{"FAKE_ORCH_RECORD", (t / "orch.jsonl").string()};
    ScopedEnv orch_bin{"TOVRIN_ORCH_BIN", tovrin::test::fake_program("runs/orch").string()};
    std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
    std::vector<std::string> served;
    std::vector<std::pair<std::string, bool>> approved;
    std::mutex mu;
    // Declared last so that it is destroyed first: its callbacks use `mu`, `served` and
    // `approved`, which must outlive it.
    std::unique_ptr<Sidecar> sidecar;

    void SetUp() override {
        SidecarHost host;
        // Says yes only to the id "open", so a test can choose either outcome through the request
        // id.
        host.approve = [this](const std::string& id, bool allow) {
            std::lock_guard lk(mu);
            approved.emplace_back(id, allow);
            return id == "open";
        };
        host.serve = [this](const std::string& root) {
            std::lock_guard lk(mu);
            served.push_back(root);
        };
        // Every test gets its own Sidecar, which is why ids begin at 1 and process starts can be
        // counted.
        sidecar = std::make_unique<Sidecar>(host);
    }

    // Blocks until the answer or the failure is there. Tests that need a call left pending run it
    // through std::async.
    Result<OJson> call(const std::string& method, const Json& params) { return sidecar->call(sink, method, params); }

    // The fake's notes that carry `key`: "start" for a process start, "line" for a request
    // received. A test that polls before any call has returned checks first that the file exists.
    std::vector<Json> notes(const std::string& key) const {
        std::vector<Json> out;
        for (const auto& l : split(tovrin::test::read_file(t / "orch.jsonl"), '\n'))
            if (!l.empty()) {
                // A line still being written reads as nothing yet.
                Json v = Json::parse(l, nullptr, false);
                if (v.is_object() && v.contains(key)) out.push_back(v);
            }
        return out;
    }
};

TEST_F(SidecarTest, ConcurrentCallsGetIdsOneAndTwoAndTheirOwnAnswers) {
    auto first = std::async(std::launch::async, [&] { return call("orch", Json{{"root", "rel"}, {"op", "hold"}}); });
    // The held call has to be on record before the second one is made, otherwise either could get
    // id 1.
    ASSERT_TRUE(tovrin::test::eventually([&] { return fs::exists(t / "orch.jsonl") && notes("line").size() == 1; }, 20s));
    auto second = call("orchPeek", Json{{"root", "x"}});
    auto held = first.get();
    ASSERT_TRUE(second) << second.error();
    ASSERT_TRUE(held) << held.error();
    // The fake echoes id and method, so these values show that each caller got its own answer.
    EXPECT_EQ((*held)["id"], 1);
    EXPECT_EQ((*held)["method"], "orch");
    EXPECT_EQ((*second)["id"], 2);
    EXPECT_EQ((*second)["method"], "orchPeek");
    EXPECT_EQ(notes("start").size(), 1u);
    auto lines = notes("line");
    // Params go out with sorted keys: `op` precedes `root` although the test gave `root` first.
    EXPECT_EQ(lines[0]["line"], R"({"id":1,"method":"orch","params":{"op":"hold","root":"rel"}})");
    // The ready event is not tied to the answers and may reach the sink after them.
    EXPECT_TRUE(sink->wait_for([](const auto& ev) { return !ev.empty(); }, 10s));
    EXPECT_EQ(sink->named("orch-ready").size(), 1u);
    EXPECT_TRUE(sink->named("orch-ready")[0].payload.is_null());
}

TEST_F(SidecarTest, HostCallIsAnsweredThroughTheTerminalHost) {
    auto r = call("orchCommand", Json{{"op", "host"}, {"hostParams", {{"requestId", "open"}, {"allow", true}}}});
    ASSERT_TRUE(r) << r.error();
    // This is the reply the fake received for its own host call, handed back as the result of the
    // test's call.
    EXPECT_EQ(dump_compact(*r), R"({"ok":true,"reply":7,"result":true})");
    r = call("orchCommand", Json{{"op", "host"}, {"hostParams", {{"requestId", "r1"}, {"allow", false}}}});
    ASSERT_TRUE(r);
    EXPECT_EQ(dump_compact(*r), R"({"ok":true,"reply":7,"result":false})");
    r = call("orchCommand", Json{{"op", "host"}, {"method", "terminalKill"}});
    ASSERT_TRUE(r);
    // A refused host call fails only the inner reply; the outer call still succeeds.
    EXPECT_EQ(dump_compact(*r), R"({"error":"terminalKill is not a host call","ok":false,"reply":7})");
    EXPECT_EQ(approved, (std::vector<std::pair<std::string, bool>>{{"open", true}, {"r1", false}}));
}

TEST_F(SidecarTest, EventsErrorsAndInboxServing) {
    const std::string root = project.string();
    auto r = call("watchOrch", Json{{"root", root}, {"thread", "t1"}, {"op", "event"}});
    ASSERT_TRUE(r) << r.error();
    // Looks for the event by name, because the sink also receives orch-ready.
    ASSERT_TRUE(sink->wait_for([](const auto& ev) {
        for (auto& e : ev)
            if (e.name == "orch-event") return true;
        return false;
    }, 10s));
    auto ev = sink->named("orch-event")[0].payload;
    EXPECT_EQ(dump_compact(ev), R"({"event":"orch","root":")" + root + R"(","thread":"t1","data":{"step":1}})");

    EXPECT_EQ(call("orchSay", Json{{"root", root}, {"op", "fail"}}).error(), "nope");
    EXPECT_TRUE(call("orchPeek", Json{{"root", (t / "other").string()}}));
    fs::create_directories(t / "other");
    EXPECT_TRUE(call("orchInbox", Json{{"root", (t / "other").string()}}));
    EXPECT_TRUE(call("orch", Json{{"root", "relative/path"}}));
    EXPECT_EQ(call("orchStop", Json::object()).error(), "orchStop is not an orchestrator method");
    // Two calls name the project root, yet it is served once. Nothing is served for the missing
    // folder, for orchInbox on an existing one, or for a relative path.
    EXPECT_EQ(served, (std::vector<std::string>{root}));
}

TEST_F(SidecarTest, AnEndedSidecarFailsPendingCallsAndTheNextCallRestartsIt) {
    auto held = std::async(std::launch::async, [&] { return call("orch", Json{{"op", "hold"}}); });
    // The first call must be pending when the process dies, so that one exit is seen to fail both
    // calls.
    ASSERT_TRUE(tovrin::test::eventually([&] { return fs::exists(t / "orch.jsonl") && notes("line").size() == 1; }, 20s));
    auto dying = call("orch", Json{{"op", "die"}});
    EXPECT_EQ(dying.error(), "the orchestrator stopped (exit status: 1)");
    EXPECT_EQ(held.get().error(), "the orchestrator stopped (exit status: 1)");
    auto next = call("orchPeek", Json::object());
    ASSERT_TRUE(next) << next.error();
    // Ids go on across a restart: the held call had 1, the dying one 2, so the new process sees 3.
    EXPECT_EQ((*next)["id"], 3);
    EXPECT_EQ(notes("start").size(), 2u);
}

TEST_F(SidecarTest, KilledSidecarFailsItsCalls) {
    ASSERT_TRUE(call("orchPeek", Json::object()));
    int pid = notes("start")[0]["start"];
    auto held = std::async(std::launch::async, [&] { return call("orch", Json{{"op", "hold"}}); });
    // Two lines are expected, the finished orchPeek and the held call. Killing earlier could miss
    // the pending case.
    ASSERT_TRUE(tovrin::test::eventually([&] { return notes("line").size() == 2; }, 20s));
    ::kill(pid, SIGKILL);
    EXPECT_EQ(held.get().error(), "the orchestrator stopped (signal: 9 (SIGKILL))");
    EXPECT_TRUE(call("orchPeek", Json::object()));
}

TEST_F(SidecarTest, BytesThatAreNotUtf8NeitherEndNorHangTheSidecar) {
    auto r = call("orch", Json{{"op", "garbage"}});
    ASSERT_TRUE(r) << r.error();
    // The bytes EF BF BD are U+FFFD, the replacement character put where the invalid input was.
    EXPECT_EQ(*r, OJson("caf\xEF\xBF\xBD"));
    EXPECT_TRUE(call("orchPeek", Json::object()));
    EXPECT_EQ(notes("start").size(), 1u);
}

TEST_F(SidecarTest, ASidecarThatClosesItsOutputIsStoppedAndItsCallsFail) {
    auto r = call("orch", Json{{"op", "close-stdout"}});
    // The signal shows that the process did not end by itself: closing its output got it killed.
    EXPECT_EQ(r.error(), "the orchestrator stopped (signal: 9 (SIGKILL))");
    int pid = notes("start")[0]["start"];
    EXPECT_TRUE(tovrin::test::eventually([&] { return tovrin::test::process_gone(pid); }, 10s));
}

TEST_F(SidecarTest, EnvironmentOfTheSidecar) {
    fake("claude");
    // Set here to show that it is not passed on: the fake's `session` note must be null.
    ScopedEnv session("CLAUDECODE", "1");
    ASSERT_TRUE(call("orchPeek", Json::object()));
    Json start = notes("start")[0];
    EXPECT_EQ(start["claude_bin"], (bin / "claude").string());
    EXPECT_TRUE(start["session"].is_null());
    EXPECT_EQ(start["argv"], Json::array());
}

TEST(Sidecar, MissingOrUnstartableProgram) {
    tovrin::test::ScopedEnv none("TOVRIN_ORCH_BIN", "");
    Sidecar s;
    EXPECT_EQ(s.call(nullptr, "orch", Json::object()).error(),
              "The orchestrator is missing from this copy of Tovrin. Download the app again.");
    // The same Sidecar is used again: the variable is read anew on each start attempt, and the
    // earlier failure is not remembered.
    tovrin::test::ScopedEnv missing("TOVRIN_ORCH_BIN", "/no/such/tovrin-orch");
    EXPECT_EQ(s.call(nullptr, "orch", Json::object()).error(),
              "could not start the orchestrator: " + errno_text(ENOENT));
}

}  // namespace
}  // namespace tovrin::runs
