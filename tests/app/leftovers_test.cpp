// No process left behind, checked by walking /proc around the real `tovrin-studio serve --stdio`:
// a terminal and an agent run each leave descendants that try to outlive them (setsid, nohup,
// TERM and HUP trapped, an agent deaf to the end of its input and to SIGTERM). After closing
// the input, SIGTERM, terminal_kill and stop_run none of them is left; after SIGKILL of the
// application its direct children end.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <deque>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "core/process.hpp"
#include "core/text.hpp"
#include "support/support.hpp"

namespace tovrin::app {
namespace {

using namespace std::chrono_literals;
using test::TempDir;
namespace fs = std::filesystem;

const std::string FAKES = TOVRIN_FAKES_DIR;

struct ProcInfo {
    pid_t ppid = 0;
    char state = '?';
};

std::map<pid_t, ProcInfo> process_table() {
    std::map<pid_t, ProcInfo> out;
    for (const auto& e : fs::directory_iterator("/proc")) {
        const std::string name = e.path().filename();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        // A process can end while its stat is read (the read then fails with ESRCH): skip it.
        std::string text;
        try {
            std::ifstream f(e.path() / "stat");
            text.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
        } catch (const std::exception&) {
            continue;
        }
        auto close = text.rfind(')');
        if (close == std::string::npos) continue;
        ProcInfo p;
        std::istringstream rest(text.substr(close + 1));
        rest >> p.state >> p.ppid;
        out[static_cast<pid_t>(std::stol(name))] = p;
    }
    return out;
}

// Every process below `top` in the process tree (zombies included).
std::set<pid_t> descendants(pid_t top) {
    auto table = process_table();
    std::set<pid_t> out;
    bool grew = true;
    while (grew) {
        grew = false;
        for (const auto& [pid, p] : table)
            if ((p.ppid == top || out.count(p.ppid)) && out.insert(pid).second) grew = true;
    }
    return out;
}

std::set<pid_t> children(pid_t parent) {
    std::set<pid_t> out;
    for (const auto& [pid, p] : process_table())
        if (p.ppid == parent) out.insert(pid);
    return out;
}

bool gone(pid_t pid) {
    auto t = process_table();
    auto it = t.find(pid);
    return it == t.end() || it->second.state == 'Z';
}

// This test process adopts what the application leaves behind, so that nothing escapes the walk
// and everything is cleaned up.
struct Adopter {
    Adopter() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }
    // Kills and reaps every descendant of the test process but `keep`.
    static void clean(pid_t keep = 0) {
        for (int round = 0; round < 50; ++round) {
            auto left = descendants(::getpid());
            left.erase(keep);
            for (pid_t p : descendants(keep)) left.erase(p);
            if (left.empty()) return;
            for (pid_t p : left) ::kill(p, SIGKILL);
            while (::waitpid(-1, nullptr, WNOHANG) > 0) {
            }
            std::this_thread::sleep_for(20ms);
        }
    }
};

// The type of a channel line's record, or "".
std::string line_type(const Json& frame) {
    if (!frame.contains("channel") || !frame["line"].is_string()) return "";
    Json v = Json::parse(frame["line"].get<std::string>(), nullptr, false);
    return v.is_object() && v["type"].is_string() ? v["type"].get<std::string>() : "";
}

// The frames (JSON lines) the application writes, read from `fd` as they are waited for. A frame
// one wait passes over is kept for the later ones: events, answers and channel lines of different
// threads go out in whatever order those threads reach the output.
class FrameReader {
public:
    explicit FrameReader(int fd) : fd_(fd) {}

    // The first frame, in the order they came, that satisfies `pred` (each is taken once); null
    // at the time-out or the end of the output. `pred` sees each frame at most once per wait.
    Json wait(const std::function<bool(const Json&)>& pred, std::chrono::milliseconds limit) {
        for (auto it = kept_.begin(); it != kept_.end(); ++it)
            if (pred(*it)) {
                Json f = std::move(*it);
                kept_.erase(it);
                return f;
            }
        auto until = std::chrono::steady_clock::now() + limit;
        for (;;) {
            for (std::size_t nl; (nl = buf_.find('\n')) != std::string::npos;) {
                Json f = Json::parse(buf_.substr(0, nl), nullptr, false);
                buf_.erase(0, nl + 1);
                if (f.is_discarded()) continue;
                if (pred(f)) return f;
                kept_.push_back(std::move(f));
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            if (left.count() <= 0) return nullptr;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return nullptr;
            char b[65536];
            ssize_t n = ::read(fd_, b, sizeof b);
            if (n <= 0) return nullptr;
            buf_.append(b, static_cast<std::size_t>(n));
        }
    }

private:
    int fd_;
    std::string buf_;
    std::deque<Json> kept_;
};

// The application over standard input and output, with fakes on its search path.
class Studio {
public:
    explicit Studio(const TempDir& t) {
        fs::create_directories(t / "bin");
        fs::create_directories(t / "home");
        fs::create_directories(t / "project");
        fs::create_symlink(FAKES + "/runs/claude", t / "bin" / "claude");
        const std::string path = (t / "bin").string() + ":/usr/local/bin:/usr/bin:/bin";
        // The login shell answers the search-path question and is a plain shell otherwise.
        test::write_script(t / "login-shell", "#!/bin/sh\nif [ \"$1\" = -lc ]; then printf '__TOVRIN_PATH__%s__TOVRIN_PATH__\\n' '" +
                                                  path + "'; exit 0; fi\nexec /bin/sh \"$@\"\n");
        proc::Command cmd;
        cmd.program = std::string(TOVRIN_BINARY_DIR) + "/tovrin-studio";
        cmd.args = {"serve", "--stdio"};
        cmd.env = proc::Env::empty();
        for (auto [k, v] : std::initializer_list<std::pair<std::string, std::string>>{
                 {"PATH", path},
                 {"HOME", (t / "home").string()},
                 {"XDG_DATA_HOME", (t / "home/.local/share").string()},
                 {"SHELL", (t / "login-shell").string()},
                 {"LANG", "C.UTF-8"},
                 {"TOVRIN_BROWSER", "off"},
                 {"TOVRIN_CHECK", "off"},
                 {"FAKE_IGNORE_EOF", "1"},
                 {"FAKE_DEAF", "1"}})
            cmd.env.set(k, v);
        auto c = proc::Child::spawn(cmd, {proc::Stdio::Pipe, proc::Stdio::Pipe, proc::Stdio::Null});
        if (!c) throw std::runtime_error(c.error());
        child_.emplace(std::move(c).value());
        frames_.emplace(child_->out_fd());
        root_ = (t / "project").string();
    }

    pid_t pid() const { return child_->pid(); }
    proc::Child& child() { return *child_; }
    const std::string& root() const { return root_; }

    void send(const Json& frame) {
        std::string l = dump_compact(frame) + "\n";
        ASSERT_EQ(::write(child_->in_fd(), l.data(), l.size()), static_cast<ssize_t>(l.size()));
    }
    // The first frame that satisfies `pred` (see FrameReader::wait).
    Json wait(const std::function<bool(const Json&)>& pred, std::chrono::seconds limit = 60s) {
        return frames_->wait(pred, limit);
    }
    Json call(int id, const std::string& cmd, Json args) {
        send({{"id", id}, {"cmd", cmd}, {"args", std::move(args)}});
        return wait([&](const Json& f) { return f.contains("id") && f["id"] == id; });
    }

    // A terminal running the lingering program, once it says it is ready; answers its id.
    std::string open_lingering_terminal() {
        Json r = call(1, "terminal_open", {{"root", root_}, {"req", {{"command", FAKES + "/procs/linger"}}}});
        EXPECT_EQ(r["ok"], true) << r.dump();
        std::string id = r["result"]["id"];
        // The word may arrive split over two data events.
        std::string seen;
        Json ready = wait([&](const Json& f) {
            if (f.value("event", "") != "terminal" || f["payload"].value("type", "") != "data") return false;
            seen += f["payload"]["data"].get<std::string>();
            return seen.find("linger-ready") != std::string::npos;
        });
        EXPECT_FALSE(ready.is_null()) << "the terminal program never got ready";
        return id;
    }
    // An agent run whose turn left lingering descendants, once its result is in.
    void start_lingering_run() {
        Json req = {{"agent", "claude"}, {"cwd", root_}, {"prompt", "@linger"}};
        Json r = call(2, "run", {{"req", req}, {"runId", "r1"}, {"onLine", {{"__channel", 7}}}});
        EXPECT_EQ(r["ok"], true) << r.dump();
        Json result = wait([](const Json& f) { return line_type(f) == "result"; });
        EXPECT_FALSE(result.is_null()) << "the run never answered";
    }

private:
    std::optional<proc::Child> child_;
    std::optional<FrameReader> frames_;
    std::string root_;
};

// A terminal's output may go out before the answer to the terminal_open that started it (its
// reader starts once the "state" event is out, while the answer is still on its way): waiting
// for the answer must not lose it.
TEST(FrameReader, FramesAWaitPassedOverAreLeftForTheNext) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const std::string early =
        R"({"event":"terminal","payload":{"type":"state","id":"term-1"}})" "\n"
        R"({"event":"terminal","payload":{"type":"data","id":"term-1","data":"linger-ready\r\n","offset":14}})" "\n"
        R"({"id":1,"ok":true,"result":{"id":"term-1"}})" "\n"
        R"({"event":"terminal","payload":{"type":"data","id":"term-1","data":"more","offset":18}})" "\n";
    ASSERT_EQ(::write(fds[1], early.data(), early.size()), static_cast<ssize_t>(early.size()));
    FrameReader frames(fds[0]);
    auto data = [](const Json& f) { return f.value("event", "") == "terminal" && f["payload"].value("type", "") == "data"; };

    Json answer = frames.wait([](const Json& f) { return f.contains("id") && f["id"] == 1; }, 2s);
    EXPECT_EQ(answer.value("ok", false), true) << answer.dump();
    // In the order they came, each once.
    std::vector<std::string> seen;
    for (Json f; !(f = frames.wait(data, 200ms)).is_null();) seen.push_back(f["payload"]["data"]);
    EXPECT_EQ(seen, (std::vector<std::string>{"linger-ready\r\n", "more"}));
    EXPECT_FALSE(frames.wait([](const Json& f) { return f.contains("event"); }, 200ms).is_null())
        << "the state event is still there for whoever asks for it";
    ::close(fds[0]);
    ::close(fds[1]);
}

// Waits for the set to become empty (processes end and are reaped asynchronously).
std::set<pid_t> left_after(const std::function<std::set<pid_t>()>& walk, std::chrono::seconds limit = 15s) {
    auto until = std::chrono::steady_clock::now() + limit;
    std::set<pid_t> left = walk();
    while (!left.empty() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(50ms);
        left = walk();
    }
    return left;
}

// Waits until at least `n` processes are below `top` (programs start theirs asynchronously).
bool at_least(pid_t top, std::size_t n) {
    auto until = std::chrono::steady_clock::now() + 20s;
    while (descendants(top).size() < n) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

// Each lingering program leaves four processes besides its own shell: at least this many.
constexpr std::size_t kLingering = 8;

TEST(Leftovers, NoneAfterTheApplicationEnds) {
    Adopter adopter;
    for (const std::string how : {"input closed", "SIGTERM"}) {
        SCOPED_TRACE(how);
        TempDir t;
        Studio s(t);
        s.open_lingering_terminal();
        s.start_lingering_run();
        ASSERT_TRUE(at_least(s.pid(), kLingering)) << "the fakes left nothing to end";

        if (how == "SIGTERM")
            s.child().signal(SIGTERM);
        else
            s.child().close_in();
        auto st = s.child().wait();
        ASSERT_TRUE(st);
        EXPECT_TRUE(st->exited) << "signal " << st->signal;
        // Anything the application left is now this test's child.
        auto left = left_after(
            [] {
                while (::waitpid(-1, nullptr, WNOHANG) > 0) {
                }
                return descendants(::getpid());
            },
            5s);
        EXPECT_TRUE(left.empty()) << left.size() << " processes outlived the application";
        Adopter::clean();
    }
}

TEST(Leftovers, NoneAfterTerminalKillOrStopRun) {
    Adopter adopter;
    TempDir t;
    Studio s(t);
    std::string id = s.open_lingering_terminal();
    ASSERT_TRUE(at_least(s.pid(), 4));
    Json r = s.call(3, "terminal_kill", {{"root", s.root()}, {"id", id}});
    EXPECT_EQ(r["ok"], true) << r.dump();
    auto left = left_after([&] { return descendants(s.pid()); });
    EXPECT_TRUE(left.empty()) << left.size() << " processes outlived terminal_kill";

    s.start_lingering_run();
    ASSERT_TRUE(at_least(s.pid(), 5)) << "the agent and what it left";
    r = s.call(4, "stop_run", {{"runId", "r1"}});
    EXPECT_EQ(r["ok"], true) << r.dump();
    Json exit = s.wait([](const Json& f) { return line_type(f) == "tovrin.exit"; });
    EXPECT_FALSE(exit.is_null());
    // Gone by the time the exit line is out.
    auto now = descendants(s.pid());
    EXPECT_TRUE(now.empty()) << now.size() << " processes were there when the run's exit line came";
    left = left_after([&] { return descendants(s.pid()); });
    EXPECT_TRUE(left.empty()) << left.size() << " processes outlived stop_run";

    s.child().close_in();
    (void)s.child().wait();
    Adopter::clean();
}

TEST(Leftovers, DirectChildrenEndWithAKilledApplication) {
    Adopter adopter;
    TempDir t;
    Studio s(t);
    s.open_lingering_terminal();
    s.start_lingering_run();
    ASSERT_TRUE(at_least(s.pid(), kLingering));
    auto direct = children(s.pid());
    ASSERT_GE(direct.size(), 2u) << "a terminal shell and an agent";
    auto all = descendants(s.pid());

    s.child().signal(SIGKILL);
    (void)s.child().wait();
    auto alive = left_after([&] {
        std::set<pid_t> out;
        for (pid_t p : direct)
            if (!gone(p)) out.insert(p);
        // Reap what this test adopted meanwhile.
        while (::waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        return out;
    });
    EXPECT_TRUE(alive.empty()) << alive.size() << " direct children outlived the killed application";
    // What still survives: descendants that left the terminal's session or ignore its hang-up.
    std::size_t survivors = 0;
    for (pid_t p : all)
        if (!gone(p)) ++survivors;
    std::printf("after SIGKILL of the application, %zu of %zu descendants survive\n", survivors, all.size());
    Adopter::clean();
}

}  // namespace
}  // namespace tovrin::app
