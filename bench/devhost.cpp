// The development host as a whole process: round-trip latency of a command through its
// WebSocket bridge (median and 99th percentile over 10,000 sequential calls) and the resident
// memory of an idle `tovrin-studio serve`. Runs the tovrin-studio built beside this program.
//
//   ./build/bench/bench_devhost [calls]
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "core/json.hpp"
#include "core/process.hpp"
#include "platform/ws_client.hpp"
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

Stats round_trips(platform::WsClient& ws, const std::string& cmd, int calls, int first_id) {
    std::vector<double> us;
    us.reserve(calls);
    for (int i = 0; i < calls; ++i) {
        int id = first_id + i;
        std::string frame = "{\"id\":" + std::to_string(id) + ",\"cmd\":\"" + cmd + "\",\"args\":{}}";
        std::string prefix = "{\"id\":" + std::to_string(id) + ",";
        auto t0 = Clock::now();
        ws.send(frame);
        for (;;) {
            auto answer = ws.receive(std::chrono::seconds(30));
            if (!answer) {
                std::fprintf(stderr, "no answer to call %d\n", id);
                std::exit(1);
            }
            if (answer->rfind(prefix, 0) == 0) break;
        }
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    std::vector<double> sorted = us;
    std::sort(sorted.begin(), sorted.end());
    double sum = 0;
    for (double v : us) sum += v;
    return {sorted[sorted.size() / 2], sorted[std::min(sorted.size() - 1, sorted.size() * 99 / 100)],
            sum / static_cast<double>(us.size())};
}

}  // namespace

int main(int argc, char** argv) {
    proc::ignore_sigpipe();
    int calls = argc > 1 ? std::atoi(argv[1]) : 10000;
    fs::path studio = fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "tovrin-studio";
    bench::ScratchDir scratch("tovrin-bench-devhost");
    const fs::path& home = scratch.path();

    proc::Command cmd;
    cmd.program = studio.string();
    cmd.args = {"serve", "--port", "0"};
    cmd.env.set("HOME", home.string());
    cmd.env.set("XDG_DATA_HOME", (home / "data").string());
    auto child = proc::Child::spawn(cmd, proc::SpawnOptions{proc::Stdio::Null, proc::Stdio::Pipe, proc::Stdio::Null});
    if (!child) {
        std::fprintf(stderr, "could not start %s: %s\n", studio.c_str(), child.error().c_str());
        return 1;
    }
    std::string out;
    std::smatch m;
    static const std::regex url(R"(http://127\.0\.0\.1:(\d+)/\?token=([A-Za-z0-9_-]+))");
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

    std::this_thread::sleep_for(std::chrono::seconds(2));
    Memory idle_start = memory_of(child->pid());

    auto ws = platform::WsClient::connect("ws://127.0.0.1:" + port + "/ws?token=" + token,
                                          "http://127.0.0.1:" + port);
    if (!ws) {
        std::fprintf(stderr, "could not connect: %s\n", ws.error().c_str());
        return 1;
    }
    round_trips(**ws, "take_deep_links", 200, 1);  // warm-up
    Stats main_thread = round_trips(**ws, "take_deep_links", calls, 1000);
    Stats pool = round_trips(**ws, "read_tabs", calls, 1000 + calls);
    ws->reset();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    Memory idle_after = memory_of(child->pid());

    std::printf("round trip, %d calls of take_deep_links (answered on the main loop):\n"
                "  median %.1f us, p99 %.1f us, mean %.1f us\n",
                calls, main_thread.median_us, main_thread.p99_us, main_thread.mean_us);
    std::printf("round trip, %d calls of read_tabs (answered from the worker pool):\n"
                "  median %.1f us, p99 %.1f us, mean %.1f us\n",
                calls, pool.median_us, pool.p99_us, pool.mean_us);
    std::printf("idle resident memory of tovrin-studio serve: %ld KiB (%ld KiB private dirty) at start, "
                "%ld KiB (%ld KiB private dirty) after the calls\n",
                idle_start.rss_kib, idle_start.dirty_kib, idle_after.rss_kib, idle_after.dirty_kib);

    child->signal(SIGTERM);
    (void)child->wait();
    return 0;
}
