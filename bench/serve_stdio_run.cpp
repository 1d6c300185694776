// 200,000 stream-JSON lines of a Claude run through the transport: `tovrin-studio serve --stdio`
// is sent a `run` with a channel, and the time runs from the command written until the channel's
// exit line is read back. The limit, measured in the same run: `cat` of the same lines through a
// pipe, read line by line the same way. Prints the medians and the ratio.
//
//   build/bench/bench_serve_stdio_run [path to tovrin-studio] [runs]
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/storage.hpp"
#include "core/stream.hpp"
#include "scratch.hpp"
#include "claude_stream.hpp"

namespace fs = std::filesystem;
using namespace tovrin;
using bench::Clock;

namespace {

using bench::kBuffer;
using bench::kLines;

struct Child {
    pid_t pid = -1;
    int in = -1;   // its standard input
    int out = -1;  // its standard output
};

Child spawn(const std::vector<std::string>& argv) {
    int to[2], from[2];
    if (::pipe(to) != 0 || ::pipe(from) != 0) std::abort();
    Child c;
    c.pid = ::fork();
    if (c.pid == 0) {
        ::dup2(to[0], 0);
        ::dup2(from[1], 1);
        for (int fd : {to[0], to[1], from[0], from[1]}) ::close(fd);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    ::close(to[0]);
    ::close(from[1]);
    c.in = to[1];
    c.out = from[0];
    return c;
}

std::vector<double> first_line_ms;  // each run's time to its first channel line (its fixed start)

// Sends one run and reads frames until its channel's exit line; the milliseconds it took.
double time_run(const Child& studio, LineReader& reader, const fs::path& project, int id) {
    const std::string channel = std::to_string(1000 + id);
    const std::string exit_line = R"({"channel":)" + channel + R"(,"line":"{\"code\":)";
    const std::string channel_line = R"({"channel":)" + channel + ",";
    std::string cmd = R"({"id":)" + std::to_string(id) + R"(,"cmd":"run","args":{"req":{"agent":"claude","cwd":)" +
                      "\"" + project.string() + R"(","prompt":"go"},"runId":"bench-)" + std::to_string(id) +
                      R"(","onLine":{"__channel":)" + channel + "}}}\n";
    auto t0 = Clock::now();
    if (write_all(studio.in, cmd) != 0) std::abort();
    long lines = 0;
    // Read as the limit reads `cat`: each line looked at where it lies in the buffer.
    while (auto frame = reader.next_view()) {
        if (frame->compare(0, channel_line.size(), channel_line) != 0) {
            if (frame->find(R"("ok":false)") != std::string_view::npos) {
                std::fprintf(stderr, "the run failed: %.*s\n", static_cast<int>(frame->size()), frame->data());
                std::exit(1);
            }
            continue;
        }
        if (++lines == 1) first_line_ms.push_back(bench::ms_since(t0));
        if (frame->compare(0, exit_line.size(), exit_line) == 0) {
            double ms = bench::ms_since(t0);
            if (lines != kLines + 1) {
                std::fprintf(stderr, "%ld channel lines, expected %d\n", lines, kLines + 1);
                std::exit(1);
            }
            return ms;
        }
    }
    std::fprintf(stderr, "serve --stdio ended before the exit line\n");
    std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    std::string studio_path = argc > 1 ? argv[1] : (fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "tovrin-studio").string();
    int runs = argc > 2 ? std::atoi(argv[2]) : 7;
    ::signal(SIGPIPE, SIG_IGN);

    bench::ScratchDir scratch("tovrin-bench-stdio");
    const fs::path dir = scratch.path();
    const fs::path lines = dir / "lines.jsonl", project = dir / "project", home = dir / "home";
    fs::create_directories(project);
    fs::create_directories(home);
    bench::write_claude_stream(lines, kLines);
    bench::write_fake_claude(dir / "bin");
    ::setenv("BENCH_LINES", lines.c_str(), 1);
    ::setenv("PATH", ((dir / "bin").string() + ":/usr/bin:/bin").c_str(), 1);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("SHELL", "/bin/false", 1);
    ::setenv("TOVRIN_CHECK", "off", 1);
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");

    Child studio = spawn({studio_path, "serve", "--stdio"});
    LineReader reader(studio.out, kBuffer);
    time_run(studio, reader, project, 1);  // warm-up: caches, the first run's setup
    first_line_ms.clear();
    bench::time_cat(lines, kLines);
    std::vector<double> through, cat;
    for (int i = 0; i < runs; ++i) {
        through.push_back(time_run(studio, reader, project, 2 + i));
        cat.push_back(bench::time_cat(lines, kLines));
    }
    ::close(studio.in);
    ::waitpid(studio.pid, nullptr, 0);

    double t = bench::median(through), c = bench::median(cat);
    std::printf("%d lines, median of %d runs\n", kLines, runs);
    std::printf("  run through serve --stdio, to the exit line   %8.1f ms\n", t);
    std::printf("    of which to the first line (start)          %8.1f ms\n", bench::median(first_line_ms));
    std::printf("  cat through a pipe, read line by line (limit) %8.1f ms\n", c);
    std::printf("  ratio %.2fx (goal: at most 2x)\n", t / c);
    return 0;
}
