// The development host's frames: in process through a session, and through the executable
// `tovrin-studio serve --stdio`.
#include "app/stdio_host.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <map>
#include <set>

#include "app/frames.hpp"
#include "core/process.hpp"
#include "core/text.hpp"
#include "projects/workspace_env.hpp"
#include "support/deep_json.hpp"

namespace tovrin::app {
namespace {

using namespace std::chrono_literals;

// Checks the JSON line frames of the stdio host at three levels: a FrameSession called directly
// with its output collected in memory, serve_lines over two pipes, and the built executable run as
// a child process. check_deep_frames takes a callable that sends one frame and returns the next,
// so the same nesting checks run against both the session and the executable. In process,
// wait_idle has to come before the output of a command is read, since the command may still be
// running; with the child, next() waits on the pipe instead.
class Frames {
public:
    // The callable holds a pointer to this object, so the object must outlive the session that
    // writes through it. The tests declare it before the session, which destroys it after.
    FrameSession::WriteFrame writer() {
        return [this](const std::string& f) {
            std::lock_guard lk(mu_);
            frames_.push_back(f);
            return true;
        };
    }
    // Returns a copy made under the lock, so a caller can compare it while further frames arrive.
    std::vector<std::string> all() const {
        std::lock_guard lk(mu_);
        return frames_;
    }

private:
    // Guards frames_ when a pool command writes from another thread while a test reads; mutable
    // because all() is const.
    mutable std::mutex mu_;
    std::vector<std::string> frames_;
};

// Sends every deep frame, then a record at the limit and a tabs file past it, through `ask`
// (one frame in, the next frame out); every deep frame is refused and nothing it asked for runs.
void check_deep_frames(const tovrin::test::WorkspaceEnv& env, const std::function<std::string(const std::string&)>& ask) {
    // Nothing creates this folder beforehand, so its absence after the loop shows that no refused
    // frame acted on it.
    auto project = env.projects / "deep";
    for (const auto& c : tovrin::test::deep_frames(project.string()))
        EXPECT_EQ(ask(c.frame), tovrin::test::kDeepRefusal) << c.what;
    EXPECT_FALSE(fs::exists(env.home / ".tovrin/tabs.json")) << "a refused call ran";
    EXPECT_FALSE(fs::exists(project)) << "a refused call ran";

    // Two levels of frame and arguments, and the state right up to the limit: taken, written, read back.
    std::string state = tovrin::test::nested_arrays(kMaxJsonDepth - 2);
    EXPECT_EQ(ask(R"({"id":5,"cmd":"write_tabs","args":{"state":)" + state + "}}"), R"({"id":5,"ok":true,"result":null})");
    // The answer holds the state directly under the frame, one level less than the request did, so
    // it reaches kMaxJsonDepth - 1 and stays within the limit.
    EXPECT_EQ(ask(R"({"id":6,"cmd":"read_tabs"})"), R"({"id":6,"ok":true,"result":)" + state + "}");
    // A tabs file nested past the limit reads as none saved.
    tovrin::test::write_file(env.home / ".tovrin/tabs.json", tovrin::test::nested_arrays(5000) + "\n");
    // Null instead of the state returned just before shows that the file is read again for this
    // call.
    EXPECT_EQ(ask(R"({"id":7,"cmd":"read_tabs"})"), R"({"id":7,"ok":true,"result":null})");
}

TEST(FrameSession, RefusesFramesNestedPastTheLimitAndGoesOn) {
    tovrin::test::WorkspaceEnv env;
    Application application;
    Frames out;
    FrameSession session(application, out.writer());
    check_deep_frames(env, [&](const std::string& frame) {
        auto before = out.all().size();
        session.handle(frame);
        session.wait_idle();
        auto frames = out.all();
        // Exactly one new frame is expected. Any other number comes back as a text such as "(2
        // frames)", which equals no expected answer, so the failure shows the count and not an
        // older frame.
        return frames.size() == before + 1 ? frames.back() : "(" + std::to_string(frames.size() - before) + " frames)";
    });
}

// One session takes all the cases in turn, so each also shows that the bad frame before it did no
// lasting harm. An error carries the caller's id only when that id was usable: a missing or
// fractional id gives null, while a frame that lacks only its command is still answered under 3.
TEST(FrameSession, AnswersMalformedFramesAndGoesOn) {
    Application application;
    Frames out;
    FrameSession session(application, out.writer());
    struct Case {
        // An empty out means that no frame at all may be written, as for the line of spaces.
        std::string in, out;
    } cases[] = {
        {"[1]", R"({"id":null,"ok":false,"error":"malformed frame: expected an object"})"},
        {R"({"cmd":"read_tabs"})", R"({"id":null,"ok":false,"error":"malformed frame: expected `id`, a number or a text"})"},
        {R"({"id":1.5,"cmd":"read_tabs"})", R"({"id":null,"ok":false,"error":"malformed frame: expected `id`, a number or a text"})"},
        {R"({"id":3})", R"({"id":3,"ok":false,"error":"malformed frame: expected `cmd`, the command name"})"},
        {R"({"id":4,"cmd":"take_deep_links","args":[1]})", R"({"id":4,"ok":false,"error":"malformed frame: expected `args` to be an object"})"},
        {R"({"id":"a","cmd":"nope"})", R"({"id":"a","ok":false,"error":"command nope not found"})"},
        {"   ", ""},
        {R"({"id":5,"cmd":"take_deep_links","args":null})", R"({"id":5,"ok":true,"result":[]})"},
        {R"({"args":{},"cmd":"take_deep_links","id":6})", R"({"id":6,"ok":true,"result":[]})"},
    };
    for (const auto& c : cases) {
        auto before = out.all().size();
        session.handle(c.in);
        session.wait_idle();
        auto frames = out.all();
        if (c.out.empty()) {
            EXPECT_EQ(frames.size(), before) << c.in;
            continue;
        }
        ASSERT_EQ(frames.size(), before + 1) << c.in;
        EXPECT_EQ(frames.back(), c.out) << c.in;
    }
    session.handle("{not json");
    // Only the start is compared, since the parser's own message follows. There is no wait here,
    // so the answer has to be written before handle returns.
    EXPECT_EQ(out.all().back().rfind(R"({"id":null,"ok":false,"error":"malformed frame: parse error)", 0), 0u);
}

TEST(FrameSession, CarriesChannelLinesAndEventsAsFrames) {
    std::vector<CommandDef> table = command_table();
    // An extra command for this test that needs only a channel: {"__channel":7} in the arguments
    // becomes a channel whose lines are framed with the number 7.
    table.push_back({"echo_lines", Runs::Pool, [](const Call& c) -> Outcome {
                         auto ch = c.channel("onLine");
                         for (auto& line : c.arg<std::vector<std::string>>("lines")) ch->send(line);
                         return null_answer();
                     }});
    Application application(Platform{}, table);
    Frames out;
    FrameSession session(application, out.writer());
    session.handle(R"({"id":1,"cmd":"echo_lines","args":{"onLine":{"__channel":7},"lines":["{\"type\":\"a\"}","b"]}})");
    // Without this wait the event could land between the channel lines, and the exact sequence
    // below would vary from run to run.
    session.wait_idle();
    application.events().emit("canvas-changed", OJson("/p"));
    // A bare number is not a channel reference, so this call must end in an error answer and send
    // no lines.
    session.handle(R"({"id":2,"cmd":"echo_lines","args":{"onLine":7,"lines":[]}})");
    session.wait_idle();
    // Channel lines must come before the answer of the call that sent them. A line travels as text
    // even when it is JSON itself, hence the escaped quotes in the first frame.
    EXPECT_EQ(out.all(), (std::vector<std::string>{
                             R"({"channel":7,"line":"{\"type\":\"a\"}"})",
                             R"({"channel":7,"line":"b"})",
                             R"({"id":1,"ok":true,"result":null})",
                             R"({"event":"canvas-changed","payload":"/p"})",
                             R"({"id":2,"ok":false,"error":"invalid args `onLine` for command `echo_lines`: expected a channel reference"})",
                         }));
    // Closing must also cut the session off from the application's events, or the next emit would
    // add a sixth frame.
    session.close();
    application.events().emit("canvas-changed", OJson("/q"));
    EXPECT_EQ(out.all().size(), 5u) << "a closed session gets nothing more";
}

TEST(ServeLines, ServesUntilTheInputEndsAndAnswersEveryCall) {
    tovrin::test::WorkspaceEnv env;
    int in[2], out[2];
    ASSERT_EQ(::pipe(in), 0);
    ASSERT_EQ(::pipe(out), 0);
    // Mixes the line forms the reader has to accept: a carriage return before the newline, a bad
    // line among good ones, and a last frame ended only by the end of input.
    const std::string script =
        "{\"id\":1,\"cmd\":\"write_tabs\",\"args\":{\"state\":[1]}}\r\n"
        "oops\n"
        "{\"id\":2,\"cmd\":\"take_deep_links\"}\n"
        "{\"id\":3,\"cmd\":\"open_url\",\"args\":{\"url\":\"ftp://x\"}}";  // no final line break
    // The script is small enough for the pipe's buffer, so this write completes although nothing
    // reads yet. Closing the write end afterwards is what gives serve_lines its end of input.
    ASSERT_EQ(::write(in[1], script.data(), script.size()), static_cast<ssize_t>(script.size()));
    ::close(in[1]);
    Application application;
    // Runs on this thread until the input ends. The output is read only afterwards, so all the
    // answers together must fit in the pipe's buffer.
    serve_lines(application, in[0], out[1]);
    ::close(in[0]);
    ::close(out[1]);
    std::string text;
    char buf[4096];
    // The loop ends when read returns 0, which needs the write end closed first; with out[1] still
    // open it would block.
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
    ::close(out[0]);
    // Calls may complete in any order, so answers are looked up by id and not by position. The key
    // is the id as JSON text, which puts the answer to the malformed line under "null".
    std::map<std::string, std::string> by_id;
    for (auto& line : split(text, '\n')) {
        if (line.empty()) continue;
        Json f = Json::parse(line);
        by_id[f["id"].dump()] = line;
    }
    EXPECT_EQ(by_id.size(), 4u) << text;
    EXPECT_EQ(by_id["1"], R"({"id":1,"ok":true,"result":null})");
    EXPECT_EQ(by_id["2"], R"({"id":2,"ok":true,"result":[]})");
    EXPECT_EQ(by_id["3"], R"({"id":3,"ok":false,"error":"only http, https and mailto links open from Rudeze"})");
    EXPECT_EQ(by_id["null"].rfind(R"({"id":null,"ok":false,"error":"malformed frame: )", 0), 0u);
}

// The executable in standard input/output mode, driven one frame at a time.
class StdioProcess {
public:
    // Throws when the spawn fails, so child_ holds a value in every object that was constructed.
    // The child's standard error is discarded; its input and output are pipes held by this side.
    explicit StdioProcess(std::string program = std::string(TOVRIN_BINARY_DIR) + "/tovrin-studio") {
        proc::Command cmd;
        cmd.program = std::move(program);
        cmd.args = {"serve", "--stdio"};
        auto c = proc::Child::spawn(cmd, {proc::Stdio::Pipe, proc::Stdio::Pipe, proc::Stdio::Null});
        if (!c) throw std::runtime_error(c.error());
        child_.emplace(std::move(c).value());
    }

    // Adds the newline that ends a frame. A short or failed write is recorded as a failure but
    // leaves only this helper, and the calling test runs on.
    void send(const std::string& line) {
        std::string l = line + "\n";
        ASSERT_EQ(::write(child_->in_fd(), l.data(), l.size()), static_cast<ssize_t>(l.size()));
    }
    // The next frame written, or "" when none came in time.
    std::string next() {
        // One deadline covers the whole frame, so output that trickles in without a newline cannot
        // extend the wait.
        auto until = std::chrono::steady_clock::now() + 60s;
        for (;;) {
            // The buffer is searched before polling because one read may bring several frames;
            // polling first could wait for new output while a complete frame is already here.
            if (auto nl = buf_.find('\n'); nl != std::string::npos) {
                std::string line = buf_.substr(0, nl);
                buf_.erase(0, nl + 1);
                return line;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            if (left.count() <= 0) return "";
            pollfd p{child_->out_fd(), POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return "";
            char b[4096];
            ssize_t n = ::read(child_->out_fd(), b, sizeof b);
            // Zero bytes means that the child closed its output; an unfinished line left in buf_
            // is not returned.
            if (n <= 0) return "";
            buf_.append(b, static_cast<std::size_t>(n));
        }
    }
    // Pairs the frame with whatever comes next and does not compare ids, so it suits only moments
    // when no other answer or event is still due.
    std::string ask(const std::string& frame) {
        send(frame);
        return next();
    }
    proc::Child& child() { return *child_; }

private:
    // Optional because a Child exists only after the spawn result has been checked.
    std::optional<proc::Child> child_;
    // Bytes already read that belong to later frames, kept between calls of next().
    std::string buf_;
};

TEST(ServeStdio, AnswersAScriptedSessionInOneProcess) {
    tovrin::test::WorkspaceEnv env;
    StdioProcess p;
    // The project name "Stdio Demo" becomes the folder stdio-demo, so the root is known before the
    // call.
    const std::string root = (env.projects / "stdio-demo").string();
    EXPECT_EQ(p.ask(R"({"id":1,"cmd":"create_project","args":{"name":"Stdio Demo"}})"),
              R"({"id":1,"ok":true,"result":{"root":")" + root + R"(","name":"Stdio Demo"}})");
    EXPECT_EQ(p.ask(R"({"id":2,"cmd":"recent_projects","args":{}})"),
              R"({"id":2,"ok":true,"result":[{"root":")" + root + R"(","name":"Stdio Demo"}]})");
    EXPECT_EQ(p.ask("{oops").rfind(R"({"id":null,"ok":false,"error":"malformed frame: )", 0), 0u);
    EXPECT_EQ(p.ask(R"({"id":3,"cmd":"write_tabs","args":{"state":{"z":1,"a":"é"}}})"), R"({"id":3,"ok":true,"result":null})");
    // The state went in with z before a and comes back with a first, so callers cannot rely on the
    // order of their keys.
    EXPECT_EQ(p.ask(R"({"id":4,"cmd":"read_tabs"})"), R"({"id":4,"ok":true,"result":{"a":"é","z":1}})");
    // The existing command is spelled canvas, so this shows that names are matched with their
    // case.
    EXPECT_EQ(p.ask(R"({"id":5,"cmd":"Canvas","args":{}})"), R"({"id":5,"ok":false,"error":"command Canvas not found"})");
    EXPECT_EQ(p.ask(R"({"id":6,"cmd":"take_deep_links"})"), R"({"id":6,"ok":true,"result":[]})");

    // Calls sent together are each answered once, in whatever order they complete.
    for (int id = 10; id < 16; ++id)
        p.send(R"({"id":)" + std::to_string(id) + R"(,"cmd":")" + (id % 2 ? "read_tabs" : "recent_projects") + R"("})");
    // Six answers must fill the set with six different ids; a repeated answer would leave one of
    // them missing.
    std::set<int> answered;
    for (int i = 0; i < 6; ++i) {
        Json f = Json::parse(p.next());
        EXPECT_TRUE(f["ok"].get<bool>());
        answered.insert(f["id"].get<int>());
    }
    EXPECT_EQ(answered, (std::set<int>{10, 11, 12, 13, 14, 15}));

    // The end of input is what makes the server finish; without it the wait below would block.
    p.child().close_in();
    auto st = p.child().wait();
    ASSERT_TRUE(st);
    EXPECT_TRUE(st->exited);
    EXPECT_EQ(st->code, 0);
    EXPECT_TRUE(fs::exists(fs::path(root) / ".tovrin" / "canvas.json"));
}

TEST(ServeStdio, RefusesFramesNestedPastTheLimitAndKeepsServing) {
    tovrin::test::WorkspaceEnv env;
    StdioProcess p;
    check_deep_frames(env, [&](const std::string& frame) { return p.ask(frame); });
    // Also shows that nothing was left over in the pipe, since an extra frame from the checks
    // above would be returned here instead.
    EXPECT_EQ(p.ask(R"({"id":8,"cmd":"take_deep_links"})"), R"({"id":8,"ok":true,"result":[]})");
    p.child().close_in();
    auto st = p.child().wait();
    ASSERT_TRUE(st);
    EXPECT_TRUE(st->exited);
    EXPECT_EQ(st->code, 0);
}

TEST(ServeStdio, SpeechStartIsFollowedByASpeechEvent) {
    tovrin::test::WorkspaceEnv env;
    // Has to be in place before the process is spawned, because the child receives its environment
    // at that moment.
    tovrin::test::ScopedEnv no_file("TOVRIN_SPEECH_FILE", std::nullopt);
    StdioProcess p;
    EXPECT_EQ(p.ask(R"({"id":1,"cmd":"speech_start"})"), R"({"id":1,"ok":true,"result":null})");
    auto event = parse_json(p.next());
    ASSERT_TRUE(event) << "no event after speech_start";
    EXPECT_EQ((*event)["event"], "speech:event") << event->dump();
    // Without sound devices (or without a recogniser) the event says why nothing is heard.
    if (tovrin::test::sh("ls /dev/snd 2>/dev/null").empty()) {
        // Without sound devices the outcome is certain; elsewhere only the event's name is
        // checked, since the first event may be of another kind.
        EXPECT_EQ((*event)["payload"]["kind"], "error") << event->dump();
        EXPECT_TRUE((*event)["payload"]["message"].is_string()) << event->dump();
    }
    EXPECT_EQ(p.ask(R"({"id":2,"cmd":"speech_cancel"})"), R"({"id":2,"ok":true,"result":null})");
    p.child().close_in();
    auto st = p.child().wait();
    ASSERT_TRUE(st);
    EXPECT_TRUE(st->exited && st->code == 0);
}

// How many mappings of `pid` come from a file whose name holds `part`.
int mapped(pid_t pid, const std::string& part) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    // Keeps an unreadable list apart from one without a match: once the process is gone, a check
    // for 0 fails instead of passing.
    if (!maps) return -1;
    int n = 0;
    for (std::string line; std::getline(maps, line);)
        if (line.find(part) != std::string::npos) ++n;
    // A library is usually mapped in several pieces, one line each, so callers compare with 0 and
    // not with an exact number.
    return n;
}

// Sends speech_start as call `id` and answers the first "speech:event" payload of kind final or
// error (levels and partials are skipped); the call's own answer, which may come before or after
// the events, must be null.
Json start_speech(StdioProcess& p, int id) {
    p.send(R"({"id":)" + std::to_string(id) + R"(,"cmd":"speech_start"})");
    bool answered = false;
    Json outcome;
    // Runs until both the answer and an outcome have been seen, in either order. With partial,
    // final, answer, the partial is skipped, the final is stored and the answer ends the loop.
    while (!answered || outcome.is_null()) {
        std::string line = p.next();
        // No frame came in time or the output was closed. A missing answer then fails the check
        // below, and a missing outcome becomes an empty object.
        if (line.empty()) break;
        auto f = parse_json(line);
        if (!f) continue;
        if (f->contains("id") && (*f)["id"] == id) {
            EXPECT_EQ(line, R"({"id":)" + std::to_string(id) + R"(,"ok":true,"result":null})");
            answered = true;
            continue;
        }
        // The first outcome is kept; later events are passed over while the answer is still
        // awaited.
        if (!f->contains("event") || !outcome.is_null()) continue;
        std::string kind = (*f)["payload"].value("kind", "");
        if (kind == "final" || kind == "error") outcome = (*f)["payload"];
    }
    EXPECT_TRUE(answered) << "speech_start was not answered";
    // Callers read fields with value(), which throws on null but gives the default on an empty
    // object.
    return outcome.is_null() ? Json::object() : outcome;
}

// The desktop stack is loaded as modules only when used: the server mode maps none of it, and
// the first speech_start loads the recogniser's module (GStreamer), which then really listens.
TEST(ServeStdio, MapsTheDesktopStackOnlyWhenSpeechIsUsed) {
    tovrin::test::WorkspaceEnv env;
    tovrin::test::TempDir tmp;
    std::string wav = (tmp.path() / "open.wav").string();
    // Error output is merged in so that the assertion below can show why no recording was made.
    std::string said = tovrin::test::sh("espeak-ng -w '" + wav + "' 'open the canvas' 2>&1");
    ASSERT_TRUE(fs::exists(wav)) << "espeak-ng could not speak: " << said;
    // The generated recording stands in for a microphone, so the result does not depend on the
    // machine's sound devices.
    tovrin::test::ScopedEnv file("TOVRIN_SPEECH_FILE", wav);
    StdioProcess p;
    // An answered call shows that start-up is over; counted sooner, a library could be absent only
    // because it had not been loaded yet.
    EXPECT_EQ(p.ask(R"({"id":1,"cmd":"read_tabs"})").rfind(R"({"id":1,"ok":true)", 0), 0u);
    pid_t pid = p.child().pid();
    for (const char* lib : {"libwebkit2gtk", "libjavascriptcoregtk", "libgtk-3", "libgstreamer", "tovrin-window",
                            "tovrin-speech"})
        EXPECT_EQ(mapped(pid, lib), 0) << lib;

    Json outcome = start_speech(p, 2);
    EXPECT_EQ(outcome.value("kind", ""), "final") << outcome.dump();
    // The exact words depend on the recogniser, so any text that is not empty will do.
    EXPECT_NE(outcome.value("text", ""), "") << outcome.dump();
    EXPECT_GT(mapped(pid, "tovrin-speech.so"), 0);
    EXPECT_GT(mapped(pid, "libgstreamer"), 0);
    // Using speech must not bring in the window's libraries, so these counts stay at 0 after the
    // module is loaded.
    for (const char* lib : {"libwebkit2gtk", "libgtk-3", "tovrin-window"}) EXPECT_EQ(mapped(pid, lib), 0) << lib;
    p.child().close_in();
    auto st = p.child().wait();
    ASSERT_TRUE(st);
    EXPECT_TRUE(st->exited && st->code == 0);
}

// An executable without its speech module still serves; a start says why nothing is heard.
TEST(ServeStdio, AMissingSpeechModuleIsReportedOnStart) {
    tovrin::test::WorkspaceEnv env;
    tovrin::test::TempDir tmp;
    fs::path lone = tmp.path() / "tovrin-studio";
    // Only the executable is copied, so no speech module lies beside it. The message must name the
    // path in this folder, which ties the lookup to the executable's own location.
    fs::copy_file(std::string(TOVRIN_BINARY_DIR) + "/tovrin-studio", lone);
    fs::permissions(lone, fs::perms::owner_all);
    StdioProcess p(lone.string());
    // The call itself still answers null, as start_speech checks; the failure arrives as an event.
    Json outcome = start_speech(p, 1);
    EXPECT_EQ(outcome.value("kind", ""), "error") << outcome.dump();
    EXPECT_EQ(outcome.value("code", ""), "failed") << outcome.dump();
    std::string message = outcome.value("message", "");
    EXPECT_EQ(message.rfind("Speech is not available: ", 0), 0u) << message;
    EXPECT_NE(message.find((tmp.path() / "tovrin-speech.so").string()), std::string::npos) << message;
    // Stopping must succeed even though no recogniser was ever loaded.
    EXPECT_EQ(p.ask(R"({"id":2,"cmd":"speech_stop"})"), R"({"id":2,"ok":true,"result":null})");
    p.child().close_in();
    auto st = p.child().wait();
    ASSERT_TRUE(st);
    EXPECT_TRUE(st->exited && st->code == 0);
}

TEST(ServeStdio, ATerminateSignalRunsTheExitHookAndEnds) {
    StdioProcess p;
    // Waiting for an answer makes sure that the process is serving when the signal arrives, not
    // still starting up.
    EXPECT_EQ(p.ask(R"({"id":1,"cmd":"take_deep_links"})"), R"({"id":1,"ok":true,"result":[]})");
    // The input stays open, so the end of input cannot be what stops the process.
    p.child().signal(SIGTERM);
    auto st = p.child().wait();
    ASSERT_TRUE(st);
    // The default action of SIGTERM ends a process by the signal, without an exit code, so a
    // normal exit with 0 shows that the signal was handled.
    EXPECT_TRUE(st->exited);
    EXPECT_EQ(st->code, 0);
}

}  // namespace
}  // namespace tovrin::app
