// `tovrin-studio serve`: the development host over HTTP and WebSocket on the loopback interface.
#include <gtest/gtest.h>
#include <signal.h>

#include <regex>

#include "core/base64.hpp"
#include "core/text.hpp"
#include "platform/harness.hpp"
#include "platform/ws_client.hpp"
#include "support/deep_json.hpp"

namespace tovrin::test {
namespace {

using platform::http_get;
using platform::WsClient;

// A running development host on a free port, with a temporary home.
class DevHostTest : public ::testing::Test {
protected:
    Desktop d;
    std::unique_ptr<Running> host;
    std::string base, token, capability;
    // Node files are addressed below this as the project root in URL-safe Base64, then the node's
    // folder, then the file.
    std::string nodes;  // base + "/tovrin/<capability>/"
    int port = 0;

    // Port 0 lets the system pick a free port, so tests can run side by side. The real port and
    // the token are then read from the line the host prints, which also shows that it has started.
    void SetUp() override {
        host = std::make_unique<Running>(studio_program(), std::vector<std::string>{"serve", "--port", "0"}, d.env());
        auto line = host->wait_line([](auto& l) { return l.find("development host") != std::string::npos; }, 60s);
        ASSERT_TRUE(line) << host->err();
        // The match points into the text of `line`, so `line` must live as long as `m` is read;
        // the values kept in the fixture are copies.
        std::smatch m;
        ASSERT_TRUE(std::regex_search(*line, m, std::regex(R"(http://127\.0\.0\.1:(\d+)/\?token=([A-Za-z0-9_-]+))")))
            << *line;
        port = std::stoi(m[1]);
        token = m[2];
        base = "http://127.0.0.1:" + std::to_string(port);
        // Worked out here the way the interface does, independently of the host's own code.
        capability = std::string(trim(sh("printf %s '" + token + "' | sha256sum"))).substr(0, 32);
        // The capability above is the first 32 hex digits of the token's SHA-256, that is 128
        // bits. `printf %s` matters there, because a trailing newline would be hashed too and give
        // another value.
        nodes = base + "/tovrin/" + capability + "/";
    }

    std::string own_origin() const { return base; }
    // The token is a parameter so that the refusal tests can build the same address with a wrong
    // one.
    std::string socket_url(const std::string& t) const { return "ws://127.0.0.1:" + std::to_string(port) + "/ws?token=" + t; }

    // Records the failure and gives null, since a method with a result cannot use ASSERT. Callers
    // check the pointer before using it.
    std::unique_ptr<WsClient> connect() {
        auto ws = WsClient::connect(socket_url(token), own_origin());
        EXPECT_TRUE(ws) << ws.error();
        return ws ? std::move(*ws) : nullptr;
    }

    // Sends one call and waits for its answer, collecting the other frames on the way.
    Json call(WsClient& ws, int id, const std::string& cmd, const Json& args, std::vector<Json>* others = nullptr) {
        // Events share the socket with answers, so the answer is picked out by `id`; a test must
        // therefore not reuse an id on one socket. Waiting in slices of one second lets the 60
        // second limit be checked while the socket is silent.
        ws.send(dump_compact(Json{{"id", id}, {"cmd", cmd}, {"args", args}}));
        auto until = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < until) {
            auto frame = ws.receive(1s);
            if (!frame) continue;
            auto j = parse_json(*frame);
            if (!j) continue;
            if (j->contains("id") && (*j)["id"] == id) return *j;
            // Frames for someone else are kept just when the caller passed a list; otherwise they
            // are dropped, so a test waiting for an event must not make a call in between without
            // one.
            if (others) others->push_back(*j);
        }
        ADD_FAILURE() << "no answer to " << cmd;
        return nullptr;
    }
};

TEST_F(DevHostTest, TokenHolderRunsCommandsAndGetsCanvasEvents) {
    auto ws = connect();
    ASSERT_TRUE(ws);
    auto recent = call(*ws, 1, "recent_projects", Json::object());
    EXPECT_EQ(recent, (Json{{"id", 1}, {"ok", true}, {"result", Json::array()}}));

    // Command names are matched by exact case. The refusal is an ordinary answer with `ok` false,
    // and the socket stays usable for the calls that follow.
    auto unknown = call(*ws, 2, "Canvas", Json::object());
    EXPECT_EQ(unknown, (Json{{"id", 2}, {"ok", false}, {"error", "command Canvas not allowed"}}));

    // A frame far above libsoup's default limit of 128 KiB is taken and answered.
    auto big = call(*ws, 3, "write_tabs", Json{{"state", {{"pad", std::string(1 << 20, 'x')}}}});
    // The padding is 2^20 bytes, eight times the 128 KiB limit. The message is cut to 300
    // characters so that a failure does not print the whole state.
    EXPECT_EQ(big["ok"], true) << big.dump().substr(0, 300);
    // The file is read right after the answer, so the command must have finished writing before it
    // answers.
    EXPECT_EQ(read_file(d.home / ".tovrin/tabs.json").size() > (1u << 20), true);

    auto project = d.dir.path() / "project";
    fs::create_directories(project / ".tovrin/nodes");
    auto watched = call(*ws, 4, "watch_canvas", Json{{"root", project.string()}});
    ASSERT_EQ(watched["ok"], true) << watched.dump();
    // Written after the watch has been confirmed, so the change cannot slip in before the watcher
    // is in place.
    write_file(project / ".tovrin/nodes/n1/node.json", "{\"id\":\"n1\"}\n");
    bool changed = false;
    auto until = std::chrono::steady_clock::now() + 30s;
    while (!changed && std::chrono::steady_clock::now() < until) {
        auto frame = ws->receive(1s);
        if (!frame) continue;
        auto j = parse_json(*frame);
        // The whole frame is compared, payload included; other frames are passed over until the
        // deadline.
        changed = j && *j == Json{{"event", "canvas-changed"}, {"payload", project.string()}};
    }
    EXPECT_TRUE(changed) << "no canvas-changed after a write under the watched project";
}

// Goes from frames that are too deep to one exactly at the limit, all on one socket, so it also
// shows that a refusal does not close the connection.
TEST_F(DevHostTest, FramesNestedPastTheLimitAreRefusedAndTheHostKeepsServing) {
    auto ws = connect();
    ASSERT_TRUE(ws);
    auto project = d.dir.path() / "deep";
    for (const auto& c : deep_frames(project.string())) {
        ws->send(c.frame);
        auto answer = ws->receive(60s);
        ASSERT_TRUE(answer) << c.what << ": no answer; " << host->err();
        EXPECT_EQ(*answer, kDeepRefusal) << c.what;
    }
    // The missing folder and tabs file show that the refusal came before any command ran, not
    // after a partial effect.
    EXPECT_FALSE(fs::exists(project)) << "a refused call ran";
    EXPECT_FALSE(fs::exists(d.home / ".tovrin/tabs.json")) << "a refused call ran";
    // The frame object and its `args` object take up two levels, so arrays nested to the limit
    // minus two bring the whole frame exactly to the limit.
    std::string state = nested_arrays(kMaxJsonDepth - 2);
    auto at_limit = call(*ws, 5, "write_tabs", Json{{"state", Json::parse(state)}});
    EXPECT_EQ(at_limit, (Json{{"id", 5}, {"ok", true}, {"result", nullptr}}));
    EXPECT_EQ(call(*ws, 6, "read_tabs", Json::object())["result"], Json::parse(state));
}

TEST_F(DevHostTest, SocketsWithoutTheTokenOrFromAnotherOriginAreRefused) {
    // A neighbouring port gives an origin that differs in nothing but the port. The highest port
    // has no successor, so 1 is used then.
    std::string other_port = "http://127.0.0.1:" + std::to_string(port == 65535 ? 1 : port + 1);
    struct Case {
        const char* what;
        std::string url, origin;
    } cases[] = {
        {"no token", "ws://127.0.0.1:" + std::to_string(port) + "/ws", own_origin()},
        {"empty token", socket_url(""), own_origin()},
        {"wrong token", socket_url(token.substr(1) + "A"), own_origin()},
        {"token with a suffix", socket_url(token + "A"), own_origin()},
        {"foreign origin", socket_url(token), "https://example.com"},
        {"another port", socket_url(token), other_port},
        {"no origin", socket_url(token), ""},
        {"opaque origin", socket_url(token), "null"},
    };
    // Wrong tokens and wrong origins get the same 403, so the answer does not tell which check
    // failed. The wrong token in the table drops one character and adds another, which keeps its
    // length right and leaves the content to decide.
    for (const auto& c : cases) {
        auto ws = WsClient::connect(c.url, c.origin);
        ASSERT_FALSE(ws) << c.what << " was let in";
        EXPECT_EQ(ws.error(), "HTTP 403") << c.what;
    }
    // The page's other spelling of the same host is its own origin.
    auto localhost = WsClient::connect(socket_url(token), "http://localhost:" + std::to_string(port));
    EXPECT_TRUE(localhost) << localhost.error();
}

TEST_F(DevHostTest, ServesInterfaceFilesAndNodeFilesToItsOwnPagesOnly) {
    auto index = http_get(base + "/");
    ASSERT_TRUE(index) << index.error();
    EXPECT_EQ(index->status, 200);
    EXPECT_EQ(index->header("Content-Type"), "text/html; charset=utf-8");
    EXPECT_NE(index->body.find("<html"), std::string::npos);

    auto missing = http_get(base + "/assets/no-such-file.js");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);
    EXPECT_EQ(missing->body, "not found");

    auto root = d.dir.path() / "project";
    write_file(root / ".tovrin/nodes/n1/index.html", "<h1>node</h1>");
    // Encoding the absolute root turns it into a single path segment, since URL-safe Base64
    // contains no slash.
    std::string node_url = nodes + base64url_encode(root.string()) + "/n1/index.html";
    auto node = http_get(node_url, {{"Origin", own_origin()}});
    ASSERT_TRUE(node) << node.error();
    EXPECT_EQ(node->status, 200);
    EXPECT_EQ(node->body, "<h1>node</h1>");
    EXPECT_EQ(node->header("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(node->header("Cache-Control"), "no-cache");
    // The asking origin is repeated rather than a wildcard sent, and `Vary` below tells caches not
    // to reuse the answer for a different origin.
    EXPECT_EQ(node->header("Access-Control-Allow-Origin"), own_origin());
    EXPECT_EQ(node->header("Vary"), "Origin");
    auto policy = node->header("Content-Security-Policy");
    ASSERT_TRUE(policy);
    EXPECT_TRUE(starts_with(*policy, "sandbox allow-scripts")) << *policy;
    // Without `allow-same-origin` the sandbox gives the page an opaque origin, so its scripts run
    // but cannot act as the interface's own origin. That is also why the next request carries
    // `null` as its origin.
    EXPECT_EQ(policy->find("allow-same-origin"), std::string::npos);

    // A sandboxed node page asks for its files with the opaque origin; that is let through.
    auto opaque = http_get(node_url, {{"Origin", "null"}});
    ASSERT_TRUE(opaque);
    EXPECT_EQ(opaque->status, 200);
    // The file is delivered to the opaque origin, but without the header that would let a script
    // read it across origins.
    EXPECT_FALSE(opaque->header("Access-Control-Allow-Origin"));

    // `%2F` decodes to a slash, so the path becomes `../../nodes` and leaves the node's folder. It
    // is refused as a bad request, not reported as a missing file.
    auto escape = http_get(nodes + base64url_encode(root.string()) + "/n1/..%2F..%2Fnodes");
    ASSERT_TRUE(escape);
    EXPECT_EQ(escape->status, 400);

    struct Case {
        const char* what;
        platform::Headers headers;
    } refused[] = {
        {"foreign origin", {{"Origin", "https://example.com"}}},
        {"foreign host name", {{"Host", "attacker.example:" + std::to_string(port)}}},
        {"host without the port", {{"Host", "127.0.0.1"}}},
    };
    // Both an interface file and a node file are tried with each header, so the origin and host
    // checks have to cover both kinds of address. A `Host` without a port means port 80, which is
    // not where this host listens.
    for (const auto& c : refused) {
        for (const auto& url : {base + "/", node_url}) {
            auto r = http_get(url, c.headers);
            ASSERT_TRUE(r) << c.what;
            EXPECT_EQ(r->status, 403) << c.what << " " << url;
            EXPECT_EQ(r->body, "forbidden");
        }
    }
}

// The wrong addresses get the same 404 whoever asks, even the interface's own origin, so the
// headers cannot stand in for the capability. The last loop sends the same headers to the right
// address and gets the file, which shows that the address alone made the difference.
TEST_F(DevHostTest, NodeFilesWithoutTheLaunchCapabilityAreNotFound) {
    auto root = d.dir.path() / "project";
    write_file(root / ".tovrin/nodes/n1/index.html", "<h1>node</h1>");
    std::string rest = base64url_encode(root.string()) + "/n1/index.html";
    // Built like a real capability, 32 hex digits of a SHA-256, but from another text, so its form
    // is right and only its value is wrong.
    std::string other_cap = std::string(trim(sh("printf %s 'another launch' | sha256sum"))).substr(0, 32);
    struct Address {
        const char* what;
        std::string url;
    } addresses[] = {
        {"no capability", base + "/tovrin/" + rest},
        {"the token in its place", base + "/tovrin/" + token + "/" + rest},
        {"another launch's capability", base + "/tovrin/" + other_cap + "/" + rest},
        {"the capability cut short", base + "/tovrin/" + capability.substr(1) + "/" + rest},
        {"the capability with a suffix", base + "/tovrin/" + capability + "0/" + rest},
        {"the capability alone", base + "/tovrin/" + capability},
    };
    // No headers at all, the opaque origin of a sandboxed page, a cross-site request and the
    // interface's own origin.
    platform::Headers askers[] = {{}, {{"Origin", "null"}}, {{"Sec-Fetch-Site", "cross-site"}}, {{"Origin", own_origin()}}};
    for (const auto& a : addresses) {
        for (const auto& h : askers) {
            auto r = http_get(a.url, h);
            ASSERT_TRUE(r) << a.what;
            EXPECT_EQ(r->status, 404) << a.what;
            EXPECT_EQ(r->body, "not found") << a.what;
        }
    }
    for (const auto& h : askers) {
        auto r = http_get(nodes + rest, h);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200) << "with the capability";
        EXPECT_EQ(r->body, "<h1>node</h1>");
    }
}

TEST_F(DevHostTest, BinaryFramesGetAnErrorFrame) {
    auto ws = connect();
    ASSERT_TRUE(ws);
    // The content would be a valid call as text, so the frame type alone causes the refusal.
    ws->send_binary(R"({"id":1,"cmd":"take_deep_links"})");
    auto answer = ws->receive(60s);
    ASSERT_TRUE(answer) << "silence after a binary frame";
    // The `id` is null even though the bytes carry 1: a binary frame's content is not used to
    // address the answer. The call after it shows that the socket still works.
    EXPECT_EQ(*answer, R"({"id":null,"ok":false,"error":"malformed frame: expected a text frame, got a binary one"})");
    EXPECT_EQ(call(*ws, 2, "take_deep_links", Json::object()), (Json{{"id", 2}, {"ok", true}, {"result", Json::array()}}));
}

TEST_F(DevHostTest, LargeNodeFilesAreStreamedWhole) {
    auto root = d.dir.path() / "project";
    // 9 MiB plus 17 bytes is 9,437,201, which is no multiple of a power-of-two block, so the last
    // piece of the stream is a partial one.
    std::string video(9 * 1024 * 1024 + 17, '\0');
    // Since 251 is prime, the pattern (0, 131, 11, ...) repeats every 251 bytes and does not line
    // up with power-of-two blocks. A block dropped, repeated or swapped would therefore show.
    for (std::size_t i = 0; i < video.size(); ++i) video[i] = static_cast<char>(i * 131 % 251);
    write_file(root / ".tovrin/nodes/v/clip.mp4", video);
    std::string url = nodes + base64url_encode(root.string()) + "/v/clip.mp4";
    auto whole = http_get(url);
    ASSERT_TRUE(whole) << whole.error();
    EXPECT_EQ(whole->status, 200);
    EXPECT_EQ(whole->header("Content-Type"), "video/mp4");
    // Compared as a truth value because EXPECT_EQ would print both nine-megabyte strings on
    // failure.
    EXPECT_TRUE(whole->body == video) << "got " << whole->body.size() << " bytes of " << video.size();

    auto part = http_get(url, {{"Range", "bytes=100-199"}});
    ASSERT_TRUE(part);
    EXPECT_EQ(part->status, 206);
    // Both ends of a byte range are included, so 100-199 is 100 bytes starting at offset 100.
    EXPECT_EQ(part->body, video.substr(100, 100));
}

TEST_F(DevHostTest, EndsOnSigtermAndFreesItsPort) {
    host->signal(SIGTERM);
    auto status = host->wait_exit(30s);
    ASSERT_TRUE(status);
    // A clean exit with code 0 is required; being killed by the signal would leave `exited` false.
    EXPECT_TRUE(status->exited && status->code == 0) << host->err();
    // The second host asks for the very port the first one had, so it can start only if that port
    // was released.
    Running again(studio_program(), {"serve", "--port", std::to_string(port)}, d.env());
    EXPECT_TRUE(again.wait_line([](auto& l) { return l.find("development host") != std::string::npos; }, 60s))
        << again.err();
}

// A run's lines come through the socket many to a message; each must come out whole, once, in
// order, however the messages were cut.
TEST_F(DevHostTest, EveryLineOfALongRunArrivesWholeAndInOrder) {
    auto dir = d.dir.path() / "run";
    fs::create_directories(dir / "bin");
    fs::create_directories(dir / "project");
    std::vector<std::string> lines = {R"({"type":"system","subtype":"init","session_id":"s","model":"m"})"};
    // With the first and last lines this makes 6,002. The moduli mix the shapes: every 7th text
    // has escapes, every 11th has non-ASCII text, and the seven multiples of 997 from 0 to 5982
    // carry 40,000 characters.
    for (int i = 0; i < 6000; ++i) {
        // Escaped line breaks and quotes, text beyond ASCII, and now and then a line of tens of KiB.
        std::string text = "piece " + std::to_string(i) + (i % 7 == 0 ? "\\n\\\"quoted\\\"\\n" : "") +
                           (i % 11 == 0 ? "caf\u00e9 \u2014 " : "") + std::string(i % 997 == 0 ? 40000 : i % 50, 'x');
        // The breaks inside the text are written as a backslash and an `n`, so each JSON object
        // stays on one physical line and the file can be split at real newlines.
        lines.push_back(R"({"type":"stream_event","event":{"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":")" +
                        text + R"("}},"session_id":"s"})");
    }
    lines.push_back(R"({"type":"result","subtype":"success","result":"done","session_id":"s"})");
    std::string all;
    for (const auto& l : lines) all += l + "\n";
    write_file(dir / "lines.jsonl", all);
    write_script(dir / "bin" / "claude", "#!/bin/sh\nif [ \"$1\" = auth ]; then echo '{\"loggedIn\":true}'; exit 0; fi\nexec cat '" +
                                             (dir / "lines.jsonl").string() + "'\n");
    auto env = d.env();
    env.set("PATH", (dir / "bin").string() + ":/usr/bin:/bin");
    env.set("SHELL", "/bin/false");
    // A host of its own is needed, because the one from the fixture was started with the unchanged
    // environment.
    Running runner(studio_program(), {"serve", "--port", "0"}, env);
    auto line = runner.wait_line([](auto& l) { return l.find("development host") != std::string::npos; }, 60s);
    ASSERT_TRUE(line) << runner.err();
    std::smatch m;
    ASSERT_TRUE(std::regex_search(*line, m, std::regex(R"(http://127\.0\.0\.1:(\d+)/\?token=([A-Za-z0-9_-]+))")));
    std::string at = "127.0.0.1:" + std::string(m[1]);
    auto ws = WsClient::connect("ws://" + at + "/ws?token=" + std::string(m[2]), "http://" + at);
    ASSERT_TRUE(ws) << ws.error();

    // The call sent next names channel 9 for `onLine`; frames carrying the run's output bear that
    // number, which is how the loop below tells them from the answer.
    Json req = {{"agent", "claude"}, {"cwd", (dir / "project").string()}, {"prompt", "go"}};
    (*ws)->send(dump_compact(Json{{"id", 1}, {"cmd", "run"}, {"args", {{"req", req}, {"runId", "r1"}, {"onLine", {{"__channel", 9}}}}}}));
    std::vector<std::string> got;
    bool answered = false, ended = false;
    auto until = std::chrono::steady_clock::now() + 120s;
    // Runs until the exit line, not until the answer, since lines may arrive before or after it.
    // `answered` is checked afterwards, so the answer must have come by the time the run ends.
    while (!ended && std::chrono::steady_clock::now() < until) {
        auto frame = (*ws)->receive(1s);
        if (!frame) continue;
        auto j = parse_json(*frame);
        ASSERT_TRUE(j) << "not a frame: " << frame->substr(0, 200);
        if (j->contains("id")) {
            EXPECT_EQ((*j)["ok"], true) << j->dump();
            answered = true;
        } else if (j->contains("channel")) {
            ASSERT_EQ((*j)["channel"], 9);
            std::string l = (*j)["line"];
            // The prepared lines start with `{"type":`, so this prefix cannot match one of them
            // and marks the exit line.
            if (l.rfind("{\"code\":", 0) == 0)
                ended = true;
            else
                got.push_back(l);
        }
    }
    ASSERT_TRUE(ended) << "no exit line; " << got.size() << " lines came";
    EXPECT_TRUE(answered);
    // The sizes are settled first so that the loop can index both lists; it then stops at the
    // first line that differs and names it.
    ASSERT_EQ(got.size(), lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) ASSERT_EQ(got[i], lines[i]) << "line " << i;
    // Fewer messages than lines shows that lines really were put together; without that the test
    // would not exercise the cutting at all.
    EXPECT_LT((*ws)->messages(), got.size()) << "every frame came in a message of its own";
}

// `first` stays alive to the end of the test and so holds the port while `second` is told to use
// it. The second must exit by itself with code 1 and name the address in its error output.
TEST(DevHost, TakenPortIsReported) {
    Desktop d;
    Running first(studio_program(), {"serve", "--port", "0"}, d.env());
    auto line = first.wait_line([](auto& l) { return l.find("development host") != std::string::npos; }, 60s);
    ASSERT_TRUE(line);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(*line, m, std::regex(R"(127\.0\.0\.1:(\d+))")));
    Running second(studio_program(), {"serve", "--port", m[1]}, d.env());
    auto status = second.wait_exit(60s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->exited && status->code == 1);
    EXPECT_NE(second.err().find("could not listen on 127.0.0.1:" + std::string(m[1])), std::string::npos)
        << second.err();
}

}  // namespace
}  // namespace tovrin::test
