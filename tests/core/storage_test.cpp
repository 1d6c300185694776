/*
 * Checks atomic file writes, the sweep of temporary files whose writers have ended, and the text
 * form of written JSON, with real files in a TempDir. A temporary file carries its writer's pid in
 * its name and the sweep goes by that pid, so the tests fork real processes to get ended and
 * killed writers. A write also sweeps the folder it writes into, which is why the sweep tests call
 * write_atomic and then look at what the folder still holds.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "core/storage.hpp"
#include "support/support.hpp"

namespace tovrin {
namespace {

using test::TempDir;

// Goes by the last extension alone and looks at this one folder, not below it; a directory named
// like a temporary file counts too. Throws if the folder does not exist.
std::vector<std::string> leftovers(const fs::path& dir) {
    std::vector<std::string> out;
    for (auto& e : fs::directory_iterator(dir))
        if (e.path().extension() == ".tmp") out.push_back(e.path().filename());
    return out;
}

TEST(WriteAtomic, CreatesMissingFoldersAndLeavesNoTemporaryFile) {
    TempDir t;
    fs::path target = t / "a" / "b" / "file.txt";
    ASSERT_TRUE(write_atomic(target, "hello").ok());
    EXPECT_EQ(test::read_file(target), "hello");
    EXPECT_TRUE(leftovers(target.parent_path()).empty());
    ASSERT_TRUE(write_atomic(t / "empty", "").ok());
    EXPECT_EQ(fs::file_size(t / "empty"), 0u);
}

TEST(WriteAtomic, FailuresLeaveTheTargetAndNoTemporaryFile) {
    TempDir t;
    // A file cannot replace a folder, so this write has to fail; the child x shows afterwards that
    // the folder kept its content.
    fs::create_directories(t / "dir" / "x");
    auto r = write_atomic(t / "dir", "data");
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().starts_with("could not write " + (t / "dir").string() + ": ")) << r.error();
    EXPECT_TRUE(fs::is_directory(t / "dir" / "x"));
    EXPECT_TRUE(leftovers(t.path()).empty());

    // The parent path of "name-only" is empty and "/" is its own parent, so neither names a folder
    // and a file in it.
    EXPECT_EQ(write_atomic("/", "x").error(), "no folder for /");
    EXPECT_EQ(write_atomic("name-only", "x").error(), "no folder for name-only");

    test::write_file(t / "blocker", "f");
    auto c = write_atomic(t / "blocker" / "sub" / "f", "x");
    EXPECT_TRUE(c.error().starts_with("could not create " + (t / "blocker" / "sub").string() + ": "))
        << c.error();
}

TEST(WriteAtomic, TemporaryNamesCarryPidAndCounter) {
    auto a = temp_name_for("/x/canvas.json");
    auto b = temp_name_for("/y/other");
    std::string pid = std::to_string(::getpid());
    ASSERT_TRUE(a.starts_with(".canvas.json." + pid + ".")) << a;
    ASSERT_TRUE(b.starts_with(".other." + pid + ".")) << b;
    auto num = [](const std::string& s) {
        // For ".other.4242.7.tmp" end is 13; the search back starts at 12, before the dot of
        // ".tmp", finds the dot at 11, and the digits from 12 up to 13 give 7.
        auto end = s.rfind(".tmp");
        auto start = s.rfind('.', end - 1) + 1;
        return std::stoull(s.substr(start, end - start));
    };
    // One counter serves different targets in different folders, so two names made one after the
    // other differ by one.
    EXPECT_EQ(num(b), num(a) + 1);
}

TEST(WriteAtomic, ConcurrentWritersNeverShowAPartialFile) {
    TempDir t;
    fs::path target = t / "shared.json";
    std::vector<std::string> contents;
    // Lengths run from 20000 to 27000 and each content repeats its own letter, so a cut or mixed
    // file equals none of them.
    for (int i = 0; i < 8; ++i) contents.push_back(std::string(20000 + i * 1000, char('a' + i)));
    ASSERT_TRUE(write_atomic(target, contents[0]).ok());

    std::atomic<bool> stop{false};
    std::atomic<int> bad{0}, reads{0};
    std::thread reader([&] {
        while (!stop) {
            std::string s = test::read_file(target);
            ++reads;
            bool whole = false;
            for (const auto& c : contents) whole = whole || s == c;
            if (!whole) ++bad;
        }
    });
    std::vector<std::thread> writers;
    std::atomic<int> failures{0};
    for (int w = 0; w < 8; ++w)
        writers.emplace_back([&, w] {
            for (int i = 0; i < 200; ++i)
                if (!write_atomic(target, contents[w]).ok()) ++failures;
        });
    for (auto& th : writers) th.join();
    // Set only after the writers are joined, so the reader keeps looking for as long as writes go
    // on.
    stop = true;
    reader.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(bad, 0);
    EXPECT_GT(reads, 0);
    EXPECT_TRUE(leftovers(t.path()).empty());
}

// A process that has ended and been reaped: its pid names nobody.
pid_t gone_pid() {
    pid_t pid = ::fork();
    // _exit skips the exit handlers and leaves unflushed output copied from the test process
    // unwritten.
    if (pid == 0) ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return pid;
}

TEST(StaleTemps, NamesOfTemporaryFiles) {
    // The accepted form is a dot, a name, the pid, a counter and ".tmp", read from the end, so
    // dots in the name do no harm: ".a.b.c.1.0.tmp" belongs to 1. A pid of 0, a pid with a letter
    // or of eleven digits, an empty name and a missing counter all give no owner.
    struct Case {
        std::string name;
        std::optional<long> pid;
    } cases[] = {
        {".index.html.4242.7.tmp", 4242},
        {"." + std::string("a.b.c") + ".1.0.tmp", 1},
        {".x.0.3.tmp", std::nullopt},
        {"index.html.4242.7.tmp", std::nullopt},
        {".index.html.42a.7.tmp", std::nullopt},
        {".index.html.4242.tmp", std::nullopt},
        {"..4242.7.tmp", std::nullopt},
        {".index.html.4242.7.tmp.bak", std::nullopt},
        {".index.html.12345678901.7.tmp", std::nullopt},
        {"usage.json.tmp", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(temp_file_owner(c.name), c.pid) << c.name;
}

TEST(StaleTemps, OnlyFilesOfEndedWritersAreRemoved) {
    TempDir t;
    const std::string dead = std::to_string(gone_pid());
    const std::string self = std::to_string(::getpid());
    const std::string live = std::to_string(::getppid());
    for (const std::string& name : std::vector<std::string>{".index.html." + dead + ".0.tmp", ".node.json." + dead + ".3.tmp", ".mine." + self + ".0.tmp",
                             ".theirs." + live + ".0.tmp", "plain.tmp", "index.html"})
        test::write_file(t / name, "x");
    // A directory stays even when its name fits an ended writer's temporary file.
    fs::create_directories(t / ("sub." + dead + ".0.tmp"));
    fs::create_directories(t / "deeper");
    test::write_file(t / "deeper" / (".a." + dead + ".0.tmp"), "x");

    ASSERT_TRUE(write_atomic(t / "canvas.json", "{}").ok());
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(t.path())) names.push_back(e.path().filename());
    // Directory iteration has no set order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".mine." + self + ".0.tmp", ".theirs." + live + ".0.tmp", "canvas.json",
                                               "deeper", "index.html", "plain.tmp", "sub." + dead + ".0.tmp"}));
    EXPECT_EQ(leftovers(t / "deeper").size(), 1u) << "a write sweeps its own folder only";
    EXPECT_EQ(remove_stale_temps(t / "deeper"), 1u);
    EXPECT_EQ(remove_stale_temps(t / "missing"), 0u);
}

// Writers killed in the middle of large writes leave their temporary files; the next write into
// the folder, by another process, clears them all.
TEST(StaleTemps, KilledWritersLeaveNothingOnceTheFolderIsWrittenAgain) {
    TempDir t;
    const std::string big(4 << 20, 'x');
    std::size_t left = 0;
    for (int round = 0; round < 8; ++round) {
        pid_t pid = ::fork();
        if (pid == 0) {
            for (;;) (void)write_atomic(t / "index.html", big);
        }
        // Waits of 30 to 79 ms make the kills land at different points of the 4 MiB writes.
        std::this_thread::sleep_for(std::chrono::milliseconds(30 + 7 * round));
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        // Each round's child has a new pid and its first write can clear what earlier rounds left,
        // so the highest count is kept, not the last.
        left = std::max(left, leftovers(t.path()).size());
    }
    ASSERT_GT(left, 0u) << "no write was cut short: the test proves nothing";
    ASSERT_TRUE(write_atomic(t / "index.html", "fresh").ok());
    EXPECT_TRUE(leftovers(t.path()).empty());
    EXPECT_EQ(test::read_file(t / "index.html"), "fresh");
}

TEST(WriteJson, PrettyWithTwoSpacesAndTrailingNewline) {
    TempDir t;
    ASSERT_TRUE(write_json(t / "e.json", Json::array()).ok());
    EXPECT_EQ(test::read_file(t / "e.json"), "[]\n");
    // OJson keeps members in the order given, so z comes before a; empty containers stay on one
    // line even in the pretty form.
    OJson v = {{"z", 1}, {"a", OJson::array()}, {"m", {{"k", "v"}}}, {"e", OJson::object()}};
    ASSERT_TRUE(write_json(t / "o.json", v).ok());
    EXPECT_EQ(test::read_file(t / "o.json"),
              "{\n  \"z\": 1,\n  \"a\": [],\n  \"m\": {\n    \"k\": \"v\"\n  },\n  \"e\": {}\n}\n");
    // Generic values keep their members in byte order.
    Json g = Json::parse(R"({"b":1,"B":2,"a":3})");
    ASSERT_TRUE(write_json(t / "g.json", g).ok());
    EXPECT_EQ(test::read_file(t / "g.json"), "{\n  \"B\": 2,\n  \"a\": 3,\n  \"b\": 1\n}\n");
}

}  // namespace
}  // namespace tovrin
