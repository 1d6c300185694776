// The stream the run benchmarks replay: a Claude run of `lines` stream-JSON lines (an init line,
// text deltas of about 230 bytes, a result line), and a fake `claude` that prints it.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "core/stream.hpp"

namespace tovrin::bench {

using Clock = std::chrono::steady_clock;

// How many lines the run benchmarks replay, and the buffer their readers (and `cat`'s) read through.
inline constexpr int kLines = 200000;
inline constexpr std::size_t kBuffer = 65536;

inline double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

inline void write_claude_stream(const std::filesystem::path& file, int lines) {
    std::ofstream f(file);
    f << R"({"type":"system","subtype":"init","session_id":"bench-session","model":"m"})" << "\n";
    for (int i = 1; i < lines - 1; ++i)
        f << R"({"type":"stream_event","event":{"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"Here is a piece of the answer, line )"
          << i << R"( of the stream."}},"session_id":"bench-session","parent_tool_use_id":null,"uuid":"0b1c2d3e-4f50-6172-8394-a5b6c7d8e9f0"})"
          << "\n";
    f << R"({"type":"result","subtype":"success","result":"done","session_id":"bench-session"})" << "\n";
}

// `bin/claude`: signed in, and prints the file named by BENCH_LINES. Answers its path.
inline std::filesystem::path write_fake_claude(const std::filesystem::path& bin) {
    std::filesystem::create_directories(bin);
    const auto fake = bin / "claude";
    {
        std::ofstream f(fake);
        f << "#!/bin/sh\nif [ \"$1\" = auth ]; then echo '{\"loggedIn\":true}'; exit 0; fi\nexec cat \"$BENCH_LINES\"\n";
    }
    std::filesystem::permissions(fake, std::filesystem::perms::owner_all);
    return fake;
}

// The limit the run benchmarks are measured against: `cat` of the file through a pipe, read line
// by line through a 64 KiB buffer; the milliseconds it took. Exits when it is not `lines` lines.
inline double time_cat(const std::filesystem::path& file, long lines) {
    auto t0 = Clock::now();
    int fds[2];
    if (::pipe(fds) != 0) std::abort();
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[1], 1);
        ::close(fds[0]);
        ::close(fds[1]);
        ::execlp("cat", "cat", file.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    LineReader reader(fds[0], kBuffer);
    long n = 0;
    while (reader.next_view()) ++n;
    double ms = ms_since(t0);
    ::close(fds[0]);
    ::waitpid(pid, nullptr, 0);
    if (n != lines) {
        std::fprintf(stderr, "cat gave %ld lines\n", n);
        std::exit(1);
    }
    return ms;
}

}  // namespace tovrin::bench
