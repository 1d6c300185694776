// 200,000 stream-JSON lines of a Claude run through the development host's WebSocket:
// `tovrin-studio serve` is sent a `run` with a channel over one connection, and the time runs from
// the command sent until the channel's exit line is read back. The limit, measured in the same run:
// `cat` of the same lines through a pipe, read line by line. Prints the medians, the ratio and how
// many WebSocket messages carried the frames.
//
//   build/bench/bench_devhost_run [path to tovrin-studio] [runs]
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "core/process.hpp"
#include "core/stream.hpp"
#include "platform/ws_client.hpp"
#include "scratch.hpp"

namespace fs = std::filesystem;
using namespace tovrin;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kLines = 200000;
constexpr std::size_t kBuffer = 65536;

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Reads `cat` of the lines through a pipe, line by line; the milliseconds it took.
double time_cat(const fs::path& lines) {
    auto t0 = Clock::now();
    int fds[2];
    if (::pipe(fds) != 0) std::abort();
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[1], 1);
        ::close(fds[0]);
        ::close(fds[1]);
        ::execlp("cat", "cat", lines.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    LineReader reader(fds[0], kBuffer);
    long n = 0;
    while (reader.next()) ++n;
    double ms = ms_since(t0);
    ::close(fds[0]);
    ::waitpid(pid, nullptr, 0);
    if (n != kLines) {
        std::fprintf(stderr, "cat gave %ld lines\n", n);
        std::exit(1);
    }
    return ms;
}

struct Timed {
    double ms;
    std::size_t messages;  // WebSocket messages that carried the run's frames
};

// Sends one run and reads frames until its channel's exit line.
Timed time_run(platform::WsClient& ws, const fs::path& project, int id) {
    const std::string channel = std::to_string(1000 + id);
    const std::string exit_line = R"({"channel":)" + channel + R"(,"line":"{\"code\":)";
    const std::string channel_line = R"({"channel":)" + channel + ",";
    std::string cmd = R"({"id":)" + std::to_string(id) + R"(,"cmd":"run","args":{"req":{"agent":"claude","cwd":)" +
                      "\"" + project.string() + R"(","prompt":"go"},"runId":"bench-)" + std::to_string(id) +
                      R"(","onLine":{"__channel":)" + channel + "}}}";
    std::size_t messages_before = ws.messages();
    auto t0 = Clock::now();
    ws.send(cmd);
    long lines = 0;
    while (auto frame = ws.receive(std::chrono::seconds(60))) {
        if (frame->compare(0, channel_line.size(), channel_line) != 0) {
            if (frame->find(R"("ok":false)") != std::string::npos) {
                std::fprintf(stderr, "the run failed: %s\n", frame->c_str());
                std::exit(1);
            }
            continue;
        }
        ++lines;
        if (frame->compare(0, exit_line.size(), exit_line) == 0) {
            double ms = ms_since(t0);
            if (lines != kLines + 1) {
                std::fprintf(stderr, "%ld channel lines, expected %d\n", lines, kLines + 1);
                std::exit(1);
            }
            return {ms, ws.messages() - messages_before};
        }
    }
    std::fprintf(stderr, "the connection ended before the exit line\n");
    std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    proc::ignore_sigpipe();
    fs::path here = fs::read_symlink("/proc/self/exe").parent_path();
    std::string studio_path = argc > 1 ? argv[1] : (here.parent_path() / "tovrin-studio").string();
    int runs = argc > 2 ? std::atoi(argv[2]) : 7;

    bench::ScratchDir scratch("tovrin-bench-devhost-run");
    const fs::path dir = scratch.path();
    const fs::path lines = dir / "lines.jsonl", project = dir / "project", home = dir / "home";
    fs::create_directories(project);
    fs::create_directories(home);
    fs::create_directories(dir / "bin");
    {
        std::ofstream f(lines);
        f << R"({"type":"system","subtype":"init","session_id":"bench-session","model":"m"})" << "\n";
        for (int i = 1; i < kLines - 1; ++i)
            f << R"({"type":"stream_event","event":{"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"Here is a piece of the answer, line )"
              << i << R"( of the stream."}},"session_id":"bench-session","parent_tool_use_id":null,"uuid":"0b1c2d3e-4f50-6172-8394-a5b6c7d8e9f0"})"
              << "\n";
        f << R"({"type":"result","subtype":"success","result":"done","session_id":"bench-session"})" << "\n";
    }
    {
        std::ofstream f(dir / "bin" / "claude");
        f << "#!/bin/sh\nif [ \"$1\" = auth ]; then echo '{\"loggedIn\":true}'; exit 0; fi\nexec cat \"$BENCH_LINES\"\n";
    }
    fs::permissions(dir / "bin" / "claude", fs::perms::owner_all);

    proc::Command cmd;
    cmd.program = studio_path;
    cmd.args = {"serve", "--port", "0"};
    cmd.env.set("BENCH_LINES", lines.string());
    cmd.env.set("PATH", (dir / "bin").string() + ":/usr/bin:/bin");
    cmd.env.set("HOME", home.string());
    cmd.env.set("XDG_DATA_HOME", (home / "data").string());
    cmd.env.set("SHELL", "/bin/false");
    cmd.env.set("TOVRIN_CHECK", "off");
    cmd.env.unset("DISPLAY");
    cmd.env.unset("WAYLAND_DISPLAY");
    auto child = proc::Child::spawn(cmd, proc::SpawnOptions{proc::Stdio::Null, proc::Stdio::Pipe, proc::Stdio::Null});
    if (!child) {
        std::fprintf(stderr, "could not start %s: %s\n", studio_path.c_str(), child.error().c_str());
        return 1;
    }
    std::string out;
    static const std::regex url(R"(http://127\.0\.0\.1:(\d+)/\?token=([A-Za-z0-9_-]+))");
    std::smatch m;
    while (!std::regex_search(out, m, url)) {
        char buf[512];
        ssize_t n = ::read(child->out_fd(), buf, sizeof buf);
        if (n <= 0) {
            std::fprintf(stderr, "the development host did not start\n");
            return 1;
        }
        out.append(buf, static_cast<std::size_t>(n));
    }
    std::string port = m[1], token = m[2];
    auto ws = platform::WsClient::connect("ws://127.0.0.1:" + port + "/ws?token=" + token, "http://127.0.0.1:" + port);
    if (!ws) {
        std::fprintf(stderr, "could not connect: %s\n", ws.error().c_str());
        return 1;
    }

    time_run(**ws, project, 1);  // warm-up: caches, the first run's setup
    time_cat(lines);
    std::vector<double> through, cat;
    std::vector<double> messages;
    for (int i = 0; i < runs; ++i) {
        Timed t = time_run(**ws, project, 2 + i);
        through.push_back(t.ms);
        messages.push_back(static_cast<double>(t.messages));
        cat.push_back(time_cat(lines));
    }
    ws->reset();
    child->signal(SIGTERM);
    (void)child->wait();

    double t = median(through), c = median(cat);
    std::printf("%d lines, median of %d runs\n", kLines, runs);
    std::printf("  run through the development host's WebSocket, to the exit line  %8.1f ms  (%.0f messages)\n", t,
                median(messages));
    std::printf("  cat through a pipe, read line by line (limit)                    %8.1f ms\n", c);
    std::printf("  ratio %.2fx (goal: at most 2x)\n", t / c);
    return 0;
}
