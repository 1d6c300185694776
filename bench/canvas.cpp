// The `canvas` command on a project of 2,000 nodes (each with node.json, comments.json and
// annotations.svg), against reading the same files with one `cat` process. The goal: the
// command costs less than twice the plain reading of its files.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>

#include "canvas/canvas.hpp"
#include "core/storage.hpp"
#include "scratch.hpp"

namespace fs = std::filesystem;
using namespace tovrin;

// Handed to posix_spawnp so that cat runs with this process's environment.
extern char** environ;

namespace {

constexpr int kNodes = 2000;

struct Project {
    fs::path root;
    std::vector<std::string> files;  // every file the command reads
};

// Builds the project on the first call and returns the same one afterwards. Each benchmark calls
// it before its timed loop, so writing the files is not part of a measurement, and all of them
// read the same files.
const Project& project() {
    static Project p = [] {
        Project out;
        // Static so that the ScratchDir object outlives this lambda: root and files go on naming
        // paths inside its folder.
        static bench::ScratchDir scratch("tovrin-bench-canvas");
        out.root = scratch.path();
        const fs::path tv = out.root / ".tovrin";
        OJson place = OJson::object();
        for (int i = 0; i < kNodes; ++i) {
            const std::string id = "node-" + std::to_string(i);
            const fs::path dir = tv / "nodes" / id;
            // Lays the nodes on a grid of 40 columns and 50 rows. Integer division picks the row:
            // node 41 has column 1 and row 1, so x is 700 and y is 460.
            place[id] = {{"page", "p1"}, {"x", (i % 40) * 700.0}, {"y", (i / 40) * 460.0}};
            // Every third node, starting with node 0, is a page; the others are components.
            OJson meta = {{"title", "Pricing, variant " + std::to_string(i)},
                          {"kind", i % 3 ? "component" : "page"},
                          {"w", 1440},
                          {"h", 900},
                          {"entry", "index.html"},
                          {"status", "ready"},
                          {"by", "claude"},
                          {"updatedAt", "2025-03-14T09:20:11Z"},
                          {"from", "composer"},
                          {"note", "Calm grid with one bold number per card."}};
            OJson comments = OJson::array();
            // Gives each node one open comment at x 0 and one resolved comment at x 0.25.
            for (int c = 0; c < 2; ++c)
                comments.push_back({{"id", "c" + std::to_string(c)},
                                    {"x", 0.25 * c},
                                    {"y", 0.5},
                                    {"text", "Make the headline one line at 1440."},
                                    {"author", "you"},
                                    {"state", c ? "resolved" : "open"},
                                    {"at", "2025-03-14T09:21:00Z"}});
            const std::string svg =
                R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 1440 900">)"
                R"(<path d="M120 80 C 180 40, 260 40, 320 80 S 460 120, 520 80" data-note="tighter"/>)"
                R"(<rect x="600" y="200" width="320" height="180" data-note="this card first"/>)"
                R"(<text x="640" y="420">here</text></svg>)";
            // Stops the program on a failed write, since timings over an incomplete project would
            // mean nothing.
            if (!write_json(dir / "node.json", meta) || !write_json(dir / "comments.json", comments) ||
                !write_atomic(dir / "annotations.svg", svg))
                std::abort();
            for (const char* f : {"node.json", "comments.json", "annotations.svg"})
                out.files.push_back((dir / f).string());
        }
        OJson layout = {{"version", 1},
                        {"pages", OJson::array({{{"id", "p1"}, {"name", "Page 1"}}})},
                        {"place", place},
                        {"links", OJson::array()}};
        OJson session = {{"page", "p1"},
                         {"selection", OJson::array({"node-1"})},
                         {"focused", nullptr},
                         {"viewport", {{"x", 0}, {"y", 0}, {"zoom", 0.5}, {"w", 3840}, {"h", 2160}}},
                         {"tool", "select"},
                         {"at", "2025-03-14T09:26:53.589Z"}};
        if (!write_json(tv / "canvas.json", layout) || !write_json(tv / "session.json", session))
            std::abort();
        // With these two the list holds 6,002 paths: three for each of the 2,000 nodes, and the
        // layout and session.
        out.files.push_back((tv / "canvas.json").string());
        out.files.push_back((tv / "session.json").string());
        return out;
    }();
    return p;
}

// What the `canvas` command does: read the folder and answer compact JSON.
void BM_CanvasCommand2000(benchmark::State& state) {
    const Project& p = project();
    const std::string root = p.root.string();
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto doc = canvas::read_doc(p.root, root);
        if (!doc) {
            // SkipWithError only marks the run as failed; the break is needed to leave the loop.
            state.SkipWithError(doc.error().c_str());
            break;
        }
        std::string answer = dump_compact(to_json(*doc));
        // Overwritten on each pass, not summed, so the counter reports the size of one answer.
        bytes = answer.size();
        benchmark::DoNotOptimize(answer);
    }
    state.counters["answer_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_CanvasCommand2000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same files read by one `cat` process writing to /dev/null.
void BM_CatTheSameFiles2000(benchmark::State& state) {
    const Project& p = project();
    std::vector<char*> argv;
    std::string cat = "cat";
    argv.push_back(cat.data());
    // A copy, because argv needs writable char pointers and the shared project is const. The
    // pointers lead into these strings, so neither the vector nor its strings may change while
    // argv is in use.
    std::vector<std::string> files = p.files;
    for (auto& f : files) argv.push_back(f.data());
    // The spawn call finds the end of the argument list by this null pointer.
    argv.push_back(nullptr);
    for (auto _ : state) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Opens /dev/null as the child's standard output. The mode of 0 has no effect because no
        // file is created.
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        pid_t pid;
        if (posix_spawnp(&pid, "cat", &actions, nullptr, argv.data(), environ) != 0) {
            state.SkipWithError("could not run cat");
            break;
        }
        posix_spawn_file_actions_destroy(&actions);
        // Waiting inside the loop makes each pass cover the whole life of the process, from
        // spawning to exit. A nonzero exit, as when cat cannot read one of the files, discards the
        // run instead of reporting a time for partial work.
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("cat failed");
            break;
        }
    }
}
// Real time matters here: the reading happens in a child process, whose CPU time is not counted as
// this one's.
BENCHMARK(BM_CatTheSameFiles2000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: the same files opened and read whole in this process, nothing parsed.
void BM_ReadTheSameFilesInProcess2000(benchmark::State& state) {
    const Project& p = project();
    for (auto _ : state) {
        // Starts again at zero on each pass; handing the sum to DoNotOptimize gives the reads a
        // result the compiler must keep.
        std::size_t total = 0;
        for (const auto& f : p.files) {
            auto text = read_file(f);
            // A missing or unreadable file ends the whole program here, whereas the two benchmarks
            // above only mark their own run as failed.
            if (!text) std::abort();
            total += text->size();
        }
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_ReadTheSameFilesInProcess2000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
