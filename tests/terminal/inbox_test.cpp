// Agents' requests through the project's inbox files, carried out by a served host.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/storage.hpp"
#include "fixture.hpp"

namespace tovrin::terminal::test {
namespace {

using tovrin::test::eventually;
using tovrin::test::write_file;

// Plays the agent's side of the inbox. A test drops <id>.json, the served host claims it by
// renaming it to <id>.json.running, asks the person through an "approval" event where needed, and
// writes the outcome to done/<id>.json. The helpers wait on those events and files, so serve() has
// to come before a test waits for a receipt.
class Inbox : public HostTest {
protected:
    HostConfig config_with(std::chrono::milliseconds timeout = 600s) {
        HostConfig c = config();
        // Polling often keeps the many drop-and-wait steps short.
        c.poll_interval = 20ms;
        c.approval_timeout = timeout;
        return c;
    }
    void SetUp() override { host_.emplace(make_host(config_with())); }

    fs::path inbox() { return terminal_dir(root) / "inbox"; }
    fs::path done(const std::string& id) { return terminal_dir(root) / "done" / (id + ".json"); }

    // Dropped whole, as agents do: written aside and renamed into place.
    void drop_file(const std::string& file, const std::string& text) {
        // The ".part" name does not end in ".json", so the host leaves it alone while it is being
        // written. A rename within one folder is atomic, so a poll sees the whole request or none.
        fs::create_directories(inbox());
        write_file(inbox() / (file + ".part"), text);
        fs::rename(inbox() / (file + ".part"), inbox() / file);
    }
    void drop(const std::string& id, const Json& request) { drop_file(id + ".json", dump_compact(request)); }

    std::optional<std::string> receipt_text(const std::string& id) {
        // A receipt already there is answered at once, so a test that uses an id twice must delete
        // the first receipt before waiting for the second.
        if (!eventually([&] { return fs::exists(done(id)); }, WAIT)) return std::nullopt;
        return tovrin::test::read_file(done(id));
    }
    Json receipt(const std::string& id) {
        auto text = receipt_text(id);
        EXPECT_TRUE(text) << "no receipt for " << id;
        return text ? parse_json(*text).value() : Json();
    }

    std::optional<OJson> wait_approval(const std::string& id) {
        auto e = wait_event([&](const OJson& x) { return x["type"] == "approval" && x["approval"]["id"] == id; });
        return e ? std::optional<OJson>((*e)["approval"]) : std::nullopt;
    }

    Json open_req(const std::string& id, std::optional<std::string> command = std::nullopt) {
        Json j = {{"id", id}, {"kind", "open"}, {"by", "claude"}};
        if (command) j["command"] = *command;
        return j;
    }
    Json send_req(const std::string& id, const std::string& terminal, const std::string& text) {
        return {{"id", id}, {"kind", "send"}, {"terminal", terminal}, {"text", text}, {"by", "claude"}};
    }

    // A live shell in the project, opened by an agent without a command.
    std::string agent_shell(const std::string& id) {
        drop(id, open_req(id));
        Json r = receipt(id);
        EXPECT_EQ(r["status"], "opened") << r.dump();
        return r.value("terminal", "");
    }
};

TEST_F(Inbox, OpenWithCommandAskedAndAllowed) {
    host().serve(root);
    drop("r1", open_req("r1", "echo from-agent"));
    auto a = wait_approval("r1");
    ASSERT_TRUE(a);
    EXPECT_EQ((*a)["kind"], "open");
    EXPECT_EQ((*a)["text"], "echo from-agent");
    EXPECT_EQ((*a)["by"], "claude");
    EXPECT_EQ((*a)["destructive"], false);
    // The node is made before the person answers, with status "pending", so the question can name
    // it. The receipt later gives the same id.
    std::string node = (*a)["terminal"];
    EXPECT_EQ(node_json(node)["terminal"]["status"], "pending");
    // The claimed file stays while the question is open, which keeps the request from being picked
    // up twice.
    EXPECT_TRUE(fs::exists(inbox() / "r1.json.running"));

    ASSERT_TRUE(host().resolve_approval(root, "r1", true, ApprovalScope::Once));
    Json r = receipt("r1");
    EXPECT_EQ(r["status"], "opened");
    EXPECT_EQ(r["terminal"], node);
    EXPECT_EQ(r["offset"], 0);
    // The claimed request goes just after its receipt is written.
    EXPECT_TRUE(eventually([&] { return !fs::exists(inbox() / "r1.json.running"); }, WAIT));
    ASSERT_TRUE(wait_ended(node));
    // The log is polled because its text need not be on disk yet when the end is announced.
    EXPECT_TRUE(eventually(
        [&] {
            return tovrin::test::read_file(node_path(root, node) / "terminal.log").find("from-agent") !=
                   std::string::npos;
        },
        WAIT));
    EXPECT_EQ(node_json(node)["terminal"]["by"], "claude");
    EXPECT_EQ(node_json(node)["by"], "claude");
}

TEST_F(Inbox, DeclinedOpenRemovesThePendingNode) {
    host().serve(root);
    drop("r2", open_req("r2", "sudo rm -rf /"));
    auto a = wait_approval("r2");
    ASSERT_TRUE(a);
    EXPECT_EQ((*a)["destructive"], true);
    // The raw string needs the delimiter j, because the reasons contain )" and a plain raw string
    // would end there.
    EXPECT_EQ((*a)["reasons"], OJson::parse(R"j(["recursive delete (rm -r)","runs as root (sudo)"])j"));
    std::string node = (*a)["terminal"];
    ASSERT_TRUE(host().resolve_approval(root, "r2", false, ApprovalScope::Once));
    EXPECT_EQ(*receipt_text("r2"), R"({"id":"r2","status":"declined","message":"The person declined."})"
                                   "\n");
    // Checked without waiting: the node must be gone before the receipt appears, and so must the
    // record of its removal.
    EXPECT_FALSE(fs::exists(node_path(root, node)));
    {
        std::lock_guard lk(removed->mu);
        ASSERT_EQ(removed->nodes.size(), 1u);
        EXPECT_EQ(removed->nodes[0], std::make_pair(root, node));
    }
    // This local list of events hides the fixture's record of the same name, which the block above
    // still uses.
    auto removed = events_of("removed");
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(dump_compact(removed[0]), R"({"type":"removed","root":")" + root + R"(","id":")" + node + "\"}");
}

TEST_F(Inbox, UnansweredOpenExpires) {
    // Replaces the host from SetUp, whose ten minutes would outlast the wait for a receipt. It
    // must happen before serve(), which belongs to one host.
    host_.emplace(make_host(config_with(300ms)));
    host().serve(root);
    drop("r3", open_req("r3", "make"));
    Json r = receipt("r3");
    EXPECT_EQ(r["status"], "expired");
    EXPECT_EQ(r["message"], "The person did not answer in time.");
    EXPECT_FALSE(r.contains("terminal"));
    // An expired open removes its pending node just as a declined one does.
    EXPECT_EQ(events_of("removed").size(), 1u);
}

TEST_F(Inbox, OpenWithoutCommandNeedsNoQuestion) {
    host().serve(root);
    std::string node = agent_shell("o1");
    EXPECT_TRUE(host().is_live(root, node));
    EXPECT_TRUE(events_of("approval").empty());

    // An open without a command skips the question, but not the check of its folder.
    Json outside = open_req("o2");
    outside["cwd"] = "/";
    drop("o2", outside);
    EXPECT_EQ(receipt("o2")["message"],
              "cwd / is outside the project. An agent may open a terminal in the project or one of its worktrees.");
    // Three blanks are within the limit by length and still refused: a blank command counts as
    // empty.
    drop("o3", open_req("o3", "   "));
    EXPECT_EQ(receipt("o3")["message"], "command must be 1 to 4000 characters");
    // One character over the limit of 4000.
    drop("o4", open_req("o4", std::string(4001, 'x')));
    EXPECT_EQ(receipt("o4")["message"], "command must be 1 to 4000 characters");
}

TEST_F(Inbox, SendsAndTheRememberedTerminal) {
    host().serve(root);
    std::string t = agent_shell("sh1");

    // A first send always asks; the person allows it for this terminal.
    drop("s1", send_req("s1", t, "echo one\r"));
    ASSERT_TRUE(wait_approval("s1"));
    ASSERT_TRUE(host().resolve_approval(root, "s1", true, ApprovalScope::Terminal));
    std::string sent = *receipt_text("s1");
    Json r = parse_json(sent).value();
    // The offset depends on what the shell has printed, so it is taken from the receipt itself.
    // This checks the fields, their order and the final line break, not the number.
    EXPECT_EQ(sent, R"({"id":"s1","status":"sent","terminal":")" + t + R"(","offset":)" +
                        std::to_string(r["offset"].get<std::uint64_t>()) + "}\n");
    ASSERT_TRUE(wait_output(t, "one"));

    // A harmless send now goes through without a question.
    drop("s2", send_req("s2", t, "echo two\r"));
    EXPECT_EQ(receipt("s2")["status"], "sent");
    // Still the one question from s1, so s2 passed without asking.
    EXPECT_EQ(events_of("approval").size(), 1u);

    // A destructive one still asks, remembered terminal or not.
    drop("s3", send_req("s3", t, "rm -rf ~"));
    auto a = wait_approval("s3");
    ASSERT_TRUE(a);
    EXPECT_EQ((*a)["destructive"], true);
    ASSERT_TRUE(host().resolve_approval(root, "s3", false, ApprovalScope::Once));
    Json d = receipt("s3");
    EXPECT_EQ(d["status"], "declined");
    EXPECT_EQ(d["terminal"], t);

    // Pieces of one line are weighed, and shown, whole.
    drop("s4", send_req("s4", t, "rm "));
    EXPECT_EQ(receipt("s4")["status"], "sent");
    drop("s5", send_req("s5", t, "-rf /tmp/nothing-here"));
    auto b = wait_approval("s5");
    ASSERT_TRUE(b);
    EXPECT_EQ((*b)["text"], "rm -rf /tmp/nothing-here");
    EXPECT_EQ((*b)["reasons"][0], "recursive delete (rm -r)");
    ASSERT_TRUE(host().resolve_approval(root, "s5", false, ApprovalScope::Once));
    receipt("s5");

    // Control characters ask even in the remembered terminal; a final line break does not.
    drop("s6", send_req("s6", t, "\x15" "echo hidden\r"));
    auto c = wait_approval("s6");
    ASSERT_TRUE(c);
    EXPECT_EQ((*c)["destructive"], false);
    EXPECT_EQ((*c)["text"], "rm \x15" "echo hidden\r");
    ASSERT_TRUE(host().resolve_approval(root, "s6", true, ApprovalScope::Once));
    EXPECT_EQ(receipt("s6")["status"], "sent");
    // The "\r" of s6 finished the line, so this text is judged by itself and not as a continuation
    // of "rm ".
    drop("s7", send_req("s7", t, "echo three\n"));
    EXPECT_EQ(receipt("s7")["status"], "sent");
    // Four questions in all: s1, s3, s5 and s6.
    EXPECT_EQ(events_of("approval").size(), 4u);

    // Once the terminal ends its permission goes with it.
    host().kill(root, t);
    // Without this wait the next send could still find the terminal running.
    ASSERT_TRUE(wait_ended(t));
    drop("s8", send_req("s8", t, "echo four\r"));
    // A send to an ended terminal gets its error straight away, with no question to the person.
    Json gone = receipt("s8");
    EXPECT_EQ(gone["status"], "error");
    EXPECT_EQ(gone["terminal"], t);
    EXPECT_EQ(gone["message"],
              "terminal " + t + " is not running. terminal_list shows which are; terminal_open starts one.");
}

TEST_F(Inbox, TextLimits) {
    host().serve(root);
    std::string t = agent_shell("sh1");
    std::string chars8000;
    // One "é" takes two bytes in UTF-8, so this text is 8000 characters but 16000 bytes. It must
    // pass, which shows that the limit counts characters; the added "x" makes 8001.
    for (int i = 0; i < 8000; ++i) chars8000 += "\xC3\xA9";
    drop("big", send_req("big", t, chars8000 + "x"));
    EXPECT_EQ(receipt("big")["message"], "text must be 1 to 8000 characters");
    drop("empty", send_req("empty", t, ""));
    EXPECT_EQ(receipt("empty")["message"], "text must be 1 to 8000 characters");
    drop("ok", send_req("ok", t, chars8000));
    // Reaching the question proves the length was accepted. It is left open, and TearDown's
    // shutdown settles it.
    ASSERT_TRUE(wait_approval("ok"));
}

TEST_F(Inbox, ParseRequest) {
    // id is the one from the file name, json the content. The order of checks shows in the
    // messages: the 65-letter id with "{}" is reported as a bad id, not as a mismatch, and a
    // mismatch is reported before the kind is looked at.
    struct Case {
        std::string id, json, error;
    } cases[] = {
        {"a", "[]", "a request is a JSON object"},
        {"a b", R"({"id":"a b"})", "bad request id 'a b'"},
        {"-a", R"({"id":"-a"})", "bad request id '-a'"},
        {"", R"({"id":""})", "bad request id ''"},
        {std::string(65, 'a'), "{}", "bad request id '" + std::string(65, 'a') + "'"},
        {"a", R"({"kind":"open"})", "the id inside the request must match its file name"},
        {"a", R"({"id":7,"kind":"open"})", "the id inside the request must match its file name"},
        {"a", R"({"id":"a","kind":"send","terminal":"t"})", "send needs terminal and text"},
        {"a", R"({"id":"a","kind":5})", "unknown kind '5'"},
        {"a", R"({"id":"a"})", "unknown kind 'undefined'"},
        {"a", R"({"id":"a","kind":"Open"})", "unknown kind 'Open'"},
        {"a", R"({"id":"a","kind":["open"]})", "unknown kind '[\"open\"]'"},
    };
    for (const auto& c : cases) {
        auto r = parse_request(c.id, parse_json(c.json).value());
        ASSERT_FALSE(r) << c.json;
        EXPECT_EQ(r.error(), c.error) << c.json;
    }
    auto open = parse_request("ok_1", parse_json(R"({"id":"ok_1","kind":"open","by":")" + std::string(100, 'b') +
                                                 R"(","cols":"80","rows":30.5,"cwd":3})")
                                          .value());
    ASSERT_TRUE(open);
    const auto& o = std::get<OpenRequest>(*open);
    // Of 100 characters in "by", 80 are kept. Optional fields of the wrong type, here the text
    // "80" for cols and the number 3 for cwd, are treated as absent instead of failing the
    // request.
    EXPECT_EQ(o.by, std::string(80, 'b'));
    EXPECT_FALSE(o.cols);
    EXPECT_EQ(o.rows, 30.5);
    EXPECT_FALSE(o.cwd);
    auto anon = parse_request("x", parse_json(R"({"id":"x","kind":"send","terminal":"t","text":"hi"})").value());
    EXPECT_EQ(std::get<SendRequest>(*anon).by, "agent");
}

TEST_F(Inbox, ClaimingAndUnreadableRequests) {
    host().serve(root);
    fs::create_directories(inbox());
    // Neither name ends in a lower-case ".json", so the host must leave both where they are.
    write_file(inbox() / "x.JSON", "{}");
    write_file(inbox() / "x.txt", "{}");
    // Nothing stands before the extension, so the id is empty and the receipt is done/.json.
    drop_file(".json", "{}");
    drop_file("garbage.json", "{not json");
    drop_file("trail.json", R"({"id":"trail"} x)");
    // 70000 blanks exceed 64 KiB (65536 bytes). The text is otherwise valid JSON, so only its size
    // can cause the refusal.
    drop_file("huge.json", std::string(70000, ' ') + "{}");
    ::symlink((dir / "elsewhere.json").c_str(), (inbox() / "link.json").c_str());
    // The link's target is a proper open request for the id "link". Following the link could open
    // a terminal, which the empty list at the end rules out.
    write_file(dir / "elsewhere.json", R"({"id":"link","kind":"open"})");
    ::mkfifo((inbox() / "pipe.json").c_str(), 0600);

    EXPECT_EQ(receipt("")["message"], "bad request id ''");
    EXPECT_EQ(receipt("garbage")["message"].get<std::string>().rfind("unreadable request: ", 0), 0u);
    EXPECT_EQ(receipt("trail")["message"].get<std::string>().rfind("unreadable request: ", 0), 0u);
    EXPECT_EQ(receipt("huge")["message"], "unreadable request: larger than 64 KiB");
    // Nobody writes to this pipe, so an ordinary blocking open for reading would hang the host.
    EXPECT_EQ(receipt("pipe")["message"], "unreadable request: not a regular file");
    EXPECT_EQ(receipt("link")["status"], "error");
    EXPECT_TRUE(fs::exists(inbox() / "x.JSON"));
    EXPECT_TRUE(fs::exists(inbox() / "x.txt"));
    EXPECT_TRUE(eventually([&] { return !fs::exists(inbox() / "pipe.json.running"); }, WAIT));
    EXPECT_TRUE(host().terminals(root).empty());
}

// A second request under an id whose first is still being carried out gets an error receipt
// and does not disturb the first.
TEST_F(Inbox, DuplicateLiveIdIsRefused) {
    host().serve(root);
    drop("dup", open_req("dup", "make"));
    ASSERT_TRUE(wait_approval("dup"));
    // The first request has been claimed under its ".running" name, so "dup.json" is free to be
    // dropped again.
    drop("dup", open_req("dup", "make again"));
    Json first = receipt("dup");
    EXPECT_EQ(first["message"], "another request with the id dup is still being handled");
    // Both requests share one receipt path. With the error receipt removed, the last receipt()
    // waits for the first request's own outcome.
    fs::remove(done("dup"));
    ASSERT_EQ(host().approvals(root).size(), 1u);
    EXPECT_EQ(host().approvals(root)[0].text, "make");
    ASSERT_TRUE(host().resolve_approval(root, "dup", false, ApprovalScope::Once));
    EXPECT_EQ(receipt("dup")["status"], "declined");
}

TEST_F(Inbox, HeartbeatAndServingCount) {
    fs::create_directories(inbox());
    // Stands for a claim left by a host that ended midway. The first serve() clears it before
    // returning, so the check needs no wait.
    write_file(inbox() / "old.json.running", "{}");
    host().serve(root);
    EXPECT_FALSE(fs::exists(inbox() / "old.json.running"));
    auto hb = host_heartbeat_path(root);
    ASSERT_TRUE(eventually([&] { return fs::exists(hb); }, WAIT));
    std::string text = tovrin::test::read_file(hb);
    Json beat = parse_json(text).value();
    EXPECT_EQ(text, R"({"at":)" + std::to_string(beat["at"].get<std::uint64_t>()) + R"(,"pid":)" +
                        std::to_string(::getpid()) + "}");

    // By now a claimed file may belong to a request in progress, so a second serve() must only
    // raise the count.
    write_file(inbox() / "again.json.running", "{}");
    host().serve(root);  // already served: nothing is deleted
    EXPECT_TRUE(fs::exists(inbox() / "again.json.running"));
    // Two serve() calls need two unserve() calls: the first leaves the project served and the
    // heartbeat in place, the second removes it.
    host().unserve(root);
    EXPECT_TRUE(host().is_served(root));
    EXPECT_TRUE(fs::exists(hb));
    host().unserve(root);
    EXPECT_FALSE(host().is_served(root));
    EXPECT_FALSE(fs::exists(hb));
    // A project that was never served is ignored.
    host().unserve("/never/served");

    host().shutdown();
    // After shutdown, serve() has no effect.
    host().serve(root);
    EXPECT_FALSE(host().is_served(root));
}

TEST_F(Inbox, NoHeartbeatWithoutTovrinFolder) {
    host().serve(root);
    // Long enough for about ten polls at 20 ms. Serving must not create the folder by itself, yet
    // the heartbeat starts once the folder appears, without another serve().
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(fs::exists(fs::path(root) / ".tovrin"));
    fs::create_directories(fs::path(root) / ".tovrin");
    EXPECT_TRUE(eventually([&] { return fs::exists(host_heartbeat_path(root)); }, WAIT));
}

}  // namespace
}  // namespace tovrin::terminal::test
