// Output throughput of a terminal session (pseudo-terminal, log, UTF-8 decoding, "data" events
// to a sink) against a bare read loop over a pseudo-terminal running the same command.
//
//   ./build/bench/bench_terminal            (TOVRIN_BENCH_MB sets the size, 200 by default)
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>

#include "terminal/host.hpp"
#include "terminal/pty.hpp"
#include "scratch.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tovrin;
using namespace tovrin::terminal;

std::string command() {
    const char* mb = std::getenv("TOVRIN_BENCH_MB");
    return "head -c " + std::string(mb ? mb : "200") + "M /dev/zero | base64";
}

// One run of the command through a bare read loop; answers the bytes read.
std::int64_t bare_run() {
    std::int64_t bytes = 0;
    {
        PtyProcess::Options opts;
        opts.program = "/bin/sh";
        opts.args = {"-c", command()};
        opts.cwd = "/";
        opts.env = {"PATH=/usr/bin:/bin"};
        auto p = PtyProcess::spawn(opts).value();
        std::string buf(16384, '\0');
        for (;;) {
            ssize_t n = ::read(p->master(), buf.data(), buf.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            bytes += n;
        }
        p->wait();
    }
    return bytes;
}

// One run of the command in a terminal session; answers the bytes of its "data" events.
Result<std::int64_t> session_run() {
    std::int64_t bytes = 0;
    {
        bench::ScratchDir project("tovrin-bench-terminal");
        std::mutex mu;
        std::condition_variable cv;
        bool ended = false;
        std::atomic<std::int64_t> seen{0};
        HostConfig config;
        config.shell = "/bin/sh";
        config.env = std::vector<std::pair<std::string, std::string>>{{"PATH", "/usr/bin:/bin"}};
        TerminalHost host(
            [&](const OJson& e) {
                const auto& type = e["type"].get_ref<const std::string&>();
                if (type == "data") {
                    seen += static_cast<std::int64_t>(e["data"].get_ref<const std::string&>().size());
                } else if (type == "state" && e["info"]["live"] == false) {
                    std::lock_guard lk(mu);
                    ended = true;
                    cv.notify_all();
                }
            },
            config);
        TerminalOpenRequest req;
        req.command = command();
        auto info = host.open(project.path().string(), req, true);
        if (!info) return info.take_error();
        std::unique_lock lk(mu);
        cv.wait(lk, [&] { return ended; });
        bytes += seen;
    }
    return bytes;
}

void BM_BarePty(benchmark::State& state) {
    std::int64_t bytes = 0;
    for (auto _ : state) bytes += bare_run();
    state.SetBytesProcessed(bytes);
}

void BM_TerminalSession(benchmark::State& state) {
    std::int64_t bytes = 0;
    for (auto _ : state) {
        auto n = session_run();
        if (!n) {
            state.SkipWithError(n.error().c_str());
            break;
        }
        bytes += *n;
    }
    state.SetBytesProcessed(bytes);
}

// Both, one after the other in every iteration, so a machine whose load changes over the run
// affects them alike; the counters give each rate and their ratio.
void BM_SessionAgainstBare(benchmark::State& state) {
    using clock = std::chrono::steady_clock;
    double bare_s = 0, session_s = 0, bare_b = 0, session_b = 0;
    for (auto _ : state) {
        auto t0 = clock::now();
        bare_b += static_cast<double>(bare_run());
        auto t1 = clock::now();
        auto n = session_run();
        auto t2 = clock::now();
        if (!n) {
            state.SkipWithError(n.error().c_str());
            break;
        }
        session_b += static_cast<double>(*n);
        bare_s += std::chrono::duration<double>(t1 - t0).count();
        session_s += std::chrono::duration<double>(t2 - t1).count();
    }
    double bare_rate = bare_b / bare_s / 1e6, session_rate = session_b / session_s / 1e6;
    state.counters["bare_MBps"] = bare_rate;
    state.counters["session_MBps"] = session_rate;
    state.counters["ratio"] = session_rate / bare_rate;
}

BENCHMARK(BM_BarePty)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TerminalSession)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SessionAgainstBare)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
