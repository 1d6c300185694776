// Lines per second a Claude run forwards to its channel, from a fake agent that prints 200,000
// stream-JSON lines, against the same lines read from `cat` through a pipe and split into lines.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "core/process.hpp"
#include "core/stream.hpp"
#include "runs/runs.hpp"
#include "runs/setup.hpp"
#include "scratch.hpp"
#include "claude_stream.hpp"

namespace fs = std::filesystem;
using namespace tovrin;

namespace {

using bench::kLines;

struct Bench {
    fs::path dir;
    fs::path lines;
    fs::path project;
    std::shared_ptr<runs::Runs> runs;
};

// Built on the first call and shared by both benchmarks, so the input lines and the fake agent are
// written once, outside either timed loop. The environment is set before Runs is constructed.
const Bench& bench() {
    static Bench b = [] {
        Bench out;
        // Static so that the folder outlives this lambda; a plain local would delete the lines and
        // the fake agent on return. It is also finished before `b`, so at exit `b` is destroyed
        // first and the folder after it.
        static bench::ScratchDir scratch("tovrin-bench-runs");
        out.dir = scratch.path();
        out.lines = out.dir / "lines.jsonl";
        out.project = out.dir / "project";
        fs::create_directories(out.project);
        bench::write_claude_stream(out.lines, kLines);
        fs::path fake = bench::write_fake_claude(out.dir / "bin");
        ::setenv("BENCH_LINES", out.lines.c_str(), 1);
        ::setenv("PATH", ((out.dir / "bin").string() + ":/usr/bin:/bin").c_str(), 1);
        ::setenv("SHELL", "/bin/false", 1);
        ::setenv("TOVRIN_CHECK", "off", 1);
        proc::ignore_sigpipe();
        runs::Settings settings;
        // Answers success with an empty optional: no provider is chosen, which is not an error.
        settings.setup.provider = [](model::AgentKind) -> Result<std::optional<agents::RunProvider>> {
            return std::optional<agents::RunProvider>{};
        };
        out.runs = std::make_shared<runs::Runs>(std::move(settings));
        return out;
    }();
    return b;
}

// Counts lines and wakes the waiter at the run's exit line.
class CountingChannel : public Channel {
public:
    // The count and the flag change under one lock, so a woken waiter sees a count that includes
    // the exit line.
    bool send(std::string line) override {
        std::lock_guard lk(mu_);
        ++count_;
        // The exit line, the only one that opens with its "code" member.
        if (line.rfind("{\"code\":", 0) == 0 && line.find("\"tovrin.exit\"") != std::string::npos) {
            done_ = true;
            cv_.notify_all();
        }
        return true;
    }
    long wait() {
        std::unique_lock lk(mu_);
        // The predicate covers an exit line that arrives before the wait begins: done_ is already
        // true and the call returns at once.
        cv_.wait(lk, [&] { return done_; });
        return count_;
    }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    long count_ = 0;
    bool done_ = false;
};

void BM_ForwardClaudeRun(benchmark::State& state) {
    const Bench& b = bench();
    int n = 0;
    for (auto _ : state) {
        // A new channel for each run, because count_ and done_ are never reset.
        auto ch = std::make_shared<CountingChannel>();
        model::RunRequest req;
        req.cwd = b.project.string();
        req.prompt = "go";
        auto s = b.runs->start(req, "bench-" + std::to_string(++n), ch);
        if (!s) {
            state.SkipWithError(s.error().c_str());
            return;
        }
        long got = ch->wait();
        // The exit line is counted too: 200,000 agent lines must give 200,001.
        if (got != kLines + 1) state.SkipWithError("lines went missing");
    }
    state.SetItemsProcessed(state.iterations() * kLines);
}
// Real time, because this thread mostly sleeps in wait() while the work is done elsewhere; its own
// CPU time would make the rate look far too high.
BENCHMARK(BM_ForwardClaudeRun)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CatLines(benchmark::State& state) {
    const Bench& b = bench();
    for (auto _ : state) {
        proc::Command cmd;
        cmd.program = "cat";
        cmd.args = {b.lines.string()};
        auto child = proc::Child::spawn(cmd);
        if (!child) {
            state.SkipWithError(child.error().c_str());
            return;
        }
        LineReader reader(child->out_fd(), 8192);
        long count = 0;
        while (auto line = reader.next()) {
            // Keeps the compiler from dropping the line as unused.
            benchmark::DoNotOptimize(line->data());
            ++count;
        }
        (void)child->wait();
        // No exit line here, so the count must equal kLines exactly.
        if (count != kLines) state.SkipWithError("lines went missing");
    }
    state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_CatLines)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
