// The development host as a whole process: round-trip latency of a command through its
// WebSocket bridge (median and 99th percentile over 10,000 sequential calls) against a bare
// libsoup WebSocket echo server (bench_ws_echo) measured in the same run, and the resident memory
// of an idle `tovrin-studio serve`. Runs the tovrin-studio and bench_ws_echo built beside this
// program.
//
//   ./build/bench/bench_devhost [calls [path/to/tovrin-studio]]
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "core/json.hpp"
#include "core/process.hpp"
#include "platform/ws_client.hpp"
#include "devhost_start.hpp"
#include "scratch.hpp"

namespace fs = std::filesystem;
using namespace tovrin;
using Clock = std::chrono::steady_clock;

namespace {

struct Memory {
    long rss_kib = -1;    // resident, shared library pages included
    long dirty_kib = -1;  // pages written by this process alone (heap, stacks, relocated library data)
};

Memory memory_of(pid_t pid) {
    Memory m;
    std::ifstream f("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string line;
    while (std::getline(f, line)) {
        auto value = [&](const char* key) { return std::strtol(line.c_str() + std::strlen(key), nullptr, 10); };
        if (line.rfind("Rss:", 0) == 0) m.rss_kib = value("Rss:");
        if (line.rfind("Private_Dirty:", 0) == 0) m.dirty_kib = value("Private_Dirty:");
    }
    return m;
}

struct Stats {
    double median_us, p99_us, mean_us;
};

Stats stats_of(std::vector<double> us) {
    std::sort(us.begin(), us.end());
    double sum = 0;
    for (double v : us) sum += v;
    return {us[us.size() / 2], us[std::min(us.size() - 1, us.size() * 99 / 100)], sum / static_cast<double>(us.size())};
}

// One kind of call measured: a command sent over one connection, each call timed from sending
// its frame to receiving the frame that answers it (the first one starting {"id":N,).
struct Probe {
    const char* name;
    platform::WsClient* ws;
    std::string cmd;
    std::vector<double> us;

    void call(int id) {
        std::string frame = "{\"id\":" + std::to_string(id) + ",\"cmd\":\"" + cmd + "\",\"args\":{}}";
        std::string prefix = "{\"id\":" + std::to_string(id) + ",";
        auto t0 = Clock::now();
        ws->send(frame);
        for (;;) {
            auto answer = ws->receive(std::chrono::seconds(30));
            if (!answer) {
                std::fprintf(stderr, "%s: no answer to call %d\n", name, id);
                std::exit(1);
            }
            if (answer->rfind(prefix, 0) == 0) break;
        }
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
};

}  // namespace

int main(int argc, char** argv) {
    proc::ignore_sigpipe();
    int calls = argc > 1 ? std::atoi(argv[1]) : 10000;
    fs::path here = fs::read_symlink("/proc/self/exe").parent_path();
    fs::path studio = argc > 2 ? fs::path(argv[2]) : here.parent_path() / "tovrin-studio";
    bench::ScratchDir scratch("tovrin-bench-devhost");
    const fs::path& home = scratch.path();

    proc::Command cmd;
    cmd.program = studio.string();
    cmd.env.set("HOME", home.string());
    cmd.env.set("XDG_DATA_HOME", (home / "data").string());
    auto host = bench::start_devhost(cmd);
    if (!host) return 1;
    proc::Child* child = &host->child;
    const std::string port = host->port, token = host->token;

    proc::Command echo_cmd;
    echo_cmd.program = (here / "bench_ws_echo").string();
    auto echo = proc::Child::spawn(echo_cmd, proc::SpawnOptions{proc::Stdio::Null, proc::Stdio::Pipe, proc::Stdio::Null});
    if (!echo) {
        std::fprintf(stderr, "could not start %s: %s\n", echo_cmd.program.c_str(), echo.error().c_str());
        return 1;
    }
    std::string echo_out;
    static const std::regex listening(R"(listening (\d+))");
    auto em = bench::await_line(*echo, echo_out, listening);
    if (!em) {
        std::fprintf(stderr, "the echo server did not start\n");
        return 1;
    }
    std::string echo_port = (*em)[1];

    std::this_thread::sleep_for(std::chrono::seconds(2));
    Memory idle_start = memory_of(child->pid());

    auto ws = platform::WsClient::connect("ws://127.0.0.1:" + port + "/ws?token=" + token,
                                          "http://127.0.0.1:" + port);
    auto echo_ws = platform::WsClient::connect("ws://127.0.0.1:" + echo_port + "/ws", "");
    if (!ws || !echo_ws) {
        std::fprintf(stderr, "could not connect: %s\n", (!ws ? ws.error() : echo_ws.error()).c_str());
        return 1;
    }
    // One project in the recent list, so recent_projects reads and checks something.
    Probe make{"create_project", ws->get(), "create_project", {}};
    make.call(1);

    Probe probes[] = {
        {"bare libsoup echo (limit)", echo_ws->get(), "recent_projects", {}},
        {"recent_projects (worker pool)", ws->get(), "recent_projects", {}},
        {"take_deep_links (main loop)", ws->get(), "take_deep_links", {}},
    };
    // The calls are interleaved, one of each in turn, so every kind sees the same machine load.
    for (int i = 0; i < 300; ++i)
        for (auto& p : probes) p.call(10 + i);  // warm-up
    for (auto& p : probes) p.us.clear();
    for (int i = 0; i < calls; ++i)
        for (auto& p : probes) p.call(1000 + i);
    ws->reset();
    echo_ws->reset();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    Memory idle_after = memory_of(child->pid());

    Stats limit = stats_of(probes[0].us);
    std::printf("round trips, %d calls of each, interleaved:\n", calls);
    for (auto& p : probes) {
        Stats s = stats_of(p.us);
        std::printf("  %-30s p50 %7.1f us  p99 %7.1f us  mean %7.1f us", p.name, s.median_us, s.p99_us, s.mean_us);
        if (&p != &probes[0])
            std::printf("  ratio p50 %.2f (goal <= 1.5)  p99 %.2f (goal <= 2)", s.median_us / limit.median_us,
                        s.p99_us / limit.p99_us);
        std::printf("\n");
    }
    std::printf("idle resident memory of tovrin-studio serve: %ld KiB (%ld KiB private dirty) at start, "
                "%ld KiB (%ld KiB private dirty) after the calls\n",
                idle_start.rss_kib, idle_start.dirty_kib, idle_after.rss_kib, idle_after.dirty_kib);

    child->signal(SIGTERM);
    (void)child->wait();
    echo->signal(SIGTERM);
    (void)echo->wait();
    return 0;
}
