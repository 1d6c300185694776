// write_json of a large layout and safe_join, the two helpers on every canvas write.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

#include "core/paths.hpp"
#include "core/storage.hpp"
#include "scratch.hpp"

namespace fs = std::filesystem;
using namespace tovrin;

namespace {

// One folder for both benchmarks, made on the first call and kept until the program exits.
fs::path bench_dir() {
    static bench::ScratchDir dir("tovrin-bench-storage");
    return dir.path();
}

// Builds a chain in which each node after the first is linked from the one before: 1000 nodes give
// 999 links, and node-2 sits at x 21, y 6.5 with a link from node-1.
OJson layout_of(int nodes) {
    OJson place = OJson::object();
    OJson links = OJson::array();
    for (int i = 0; i < nodes; ++i) {
        std::string id = "node-" + std::to_string(i);
        place[id] = {{"page", "p1"}, {"x", i * 10.5}, {"y", i * 3.25}, {"w", 640}, {"h", 400}};
        if (i > 0) links.push_back({{"from", "node-" + std::to_string(i - 1)}, {"to", id}});
    }
    return {{"version", 1},
            {"pages", OJson::array({{{"id", "p1"}, {"name", "Page 1"}}})},
            {"place", place},
            {"links", links}};
}

void BM_WriteJsonLayout1000(benchmark::State& state) {
    // Built before the loop, so only the write is timed; every pass writes the same path.
    OJson layout = layout_of(1000);
    fs::path target = bench_dir() / "canvas.json";
    for (auto _ : state) {
        auto r = write_json(target, layout);
        if (!r) state.SkipWithError(r.error().c_str());
    }
}
BENCHMARK(BM_WriteJsonLayout1000)->Unit(benchmark::kMicrosecond);

void BM_SafeJoin(benchmark::State& state) {
    fs::path base = bench_dir() / "nodes" / "n1";
    // The folders exist but picture.png does not, so the join is timed for a file yet to be
    // created.
    fs::create_directories(base / "assets");
    for (auto _ : state) {
        auto r = safe_join(base, "assets/picture.png");
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_SafeJoin);

}  // namespace

BENCHMARK_MAIN();
