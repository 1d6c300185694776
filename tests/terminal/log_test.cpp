/*
 * Drives the terminal log through real files in temporary folders: a writer buffers appended
 * output, a flush puts it on disk and may rotate the log, and the replay functions read the files
 * back. Offsets count bytes since the terminal's first output, so they go on growing when the log
 * is moved aside. The rule tying the tests together is that the current file's start offset plus
 * its size equals the writer's end offset once it has flushed. A small JSON file beside the logs
 * carries the start offsets, and replay depends on it to place both files.
 */
#include <gtest/gtest.h>

#include "core/text.hpp"
#include "support/support.hpp"
#include "terminal/log.hpp"

namespace tovrin::terminal {
namespace {

using namespace std::chrono_literals;
using tovrin::test::read_file;
using tovrin::test::TempDir;
using tovrin::test::write_file;

constexpr std::uint64_t CAP = 524288;

// A writer whose delayed flush never fires during a test: flushes are explicit.
LogWriter writer(const fs::path& dir, std::uint64_t cap = CAP) {
    return LogWriter::open(dir, std::chrono::hours(1), cap).value();
}

// The sum of file size and flush decides. With 524188 bytes on disk, 300 more give 524488 and
// rotate, while 100 more give exactly 524288 and stay. An empty log has nothing to move aside, so
// even an oversized flush goes straight in.
TEST(Log, RotatesOnlyWhenAFlushWouldPassTheCap) {
    struct Case {
        std::uint64_t before, flush;
        bool rotates;
    } cases[] = {
        {CAP - 100, 300, true},
        {CAP - 100, 100, false},     // exactly the cap
        {0, CAP + 10, false},        // more than the cap onto an empty log
    };
    for (const auto& c : cases) {
        TempDir d;
        LogPaths p = log_paths(d.path());
        auto w = writer(d.path());
        if (c.before > 0) {
            w.append(std::string(c.before, 'a'));
            w.flush_now();
        }
        // The returned offset already counts bytes that are still pending, which is why it is
        // compared before the flush.
        std::uint64_t end = w.append(std::string(c.flush, 'b'));
        EXPECT_EQ(end, c.before + c.flush);
        w.flush_now();
        Offsets o = read_offsets(p.offsets);
        if (c.rotates) {
            EXPECT_EQ(read_file(p.prev), std::string(c.before, 'a'));
            EXPECT_EQ(read_file(p.log), std::string(c.flush, 'b'));
            // Compared as exact text, so key order and the lack of spaces are part of the format.
            EXPECT_EQ(read_file(p.offsets), "{\"prevStart\":0,\"start\":" + std::to_string(c.before) + "}");
            EXPECT_EQ(o.prev_start, 0u);
            EXPECT_EQ(o.start, c.before);
        } else {
            EXPECT_EQ(size_of(p.log), c.before + c.flush);
            // Without a rotation no offsets file is written, and readers then take the start as 0.
            EXPECT_FALSE(fs::exists(p.offsets));
        }
        EXPECT_EQ(w.end_offset(), end);
    }
}

// With a cap of 1000, the flushes at i = 0, 3, 6 and 9 carry 300, 900, 900 and 900 bytes, so the
// second one already rotates (300 + 900 = 1200).
TEST(Log, OffsetsKeepGrowingAcrossRotationsAndRestarts) {
    TempDir d;
    std::uint64_t last = 0;
    for (int session = 0; session < 3; ++session) {
        auto w = writer(d.path(), 1000);
        // May be greater than the last offset, because reopening a log that holds output adds a
        // restart marker.
        EXPECT_GE(w.end_offset(), last);
        for (int i = 0; i < 10; ++i) {
            std::uint64_t end = w.append(std::string(300, 'x'));
            EXPECT_GT(end, last);
            last = end;
            if (i % 3 == 0) w.flush_now();
        }
        w.flush_now();
        EXPECT_EQ(w.end_offset(), last);
    }
    LogPaths p = log_paths(d.path());
    Offsets o = read_offsets(p.offsets);
    EXPECT_EQ(o.start + size_of(p.log), last);
    ASSERT_TRUE(o.prev_start);
    // The two files must join without a gap: the previous one ends where the current one starts.
    EXPECT_EQ(*o.prev_start + size_of(p.prev), o.start);
}

TEST(Log, RestartMarkerOnlyWhenTheLogHoldsOutput) {
    TempDir d;
    auto fresh = writer(d.path());
    EXPECT_EQ(fresh.end_offset(), 0u);
    fresh.append("hello");
    fresh.flush_now();

    // The first writer is still open on the same folder, but it has flushed and holds nothing
    // pending that could mix with the marker.
    auto again = writer(d.path());
    again.flush_now();
    std::string log = read_file(log_paths(d.path()).log);
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test.
    ASSERT_EQ(log.rfind("hello\r\n\x1b[2m[restarted ", 0), 0u) << log;
    std::string stamp = log.substr(std::string("hello\r\n\x1b[2m[restarted ").size(), 24);
    EXPECT_EQ(stamp.size(), 24u);
    EXPECT_EQ(stamp[4], '-');
    EXPECT_EQ(stamp.back(), 'Z');
    EXPECT_EQ(log.substr(log.size() - 7), "]\x1b[0m\r\n");
    // The marker's bytes count towards the offset like ordinary output.
    EXPECT_EQ(again.end_offset(), log.size());
}

TEST(Log, DelayedFlushWritesAllPendingOutputInOneGo) {
    TempDir d;
    auto w = LogWriter::open(d.path(), 40ms, CAP).value();
    for (int i = 0; i < 5; ++i) w.append("chunk");
    EXPECT_EQ(size_of(log_paths(d.path()).log), 0u);
    // Five appends of 5 bytes make 25. The 20 s is just a ceiling for slow machines, against a
    // flush delay of 40 ms.
    EXPECT_TRUE(tovrin::test::eventually([&] { return size_of(log_paths(d.path()).log) == 25; }, 20s));
}

// A rotation that cannot be carried out leaves the files and the offsets agreeing.
TEST(Log, FailedRotationKeepsFilesAndOffsetsConsistent) {
    struct Case {
        const char* blocker;  // a non-empty folder where the rotation must put a file
    } cases[] = {{"terminal.log.1"}, {"terminal.log.json.tmp"}, {"terminal.log.json"}};
    for (const auto& c : cases) {
        TempDir d;
        // The file inside makes the blocker a non-empty folder, which a rename cannot replace with
        // a file.
        write_file(d.path() / c.blocker / "keep", "x");
        auto w = writer(d.path(), 100);
        w.append(std::string(80, 'a'));
        w.flush_now();
        // 80 + 80 passes the cap of 100, so the next flush has to attempt the rotation.
        std::uint64_t end = w.append(std::string(80, 'b'));
        w.flush_now();
        LogPaths p = log_paths(d.path());
        Offsets o = read_offsets(p.offsets);
        EXPECT_EQ(o.start + size_of(p.log), end) << c.blocker;
        // The window of 1000 exceeds the 160 bytes written, so a byte lost or doubled by the
        // failed rotation would show here.
        auto r = replay_files(p, 1000).value();
        EXPECT_EQ(r.data, std::string(80, 'a') + std::string(80, 'b')) << c.blocker;
        EXPECT_EQ(r.offset, end);
    }
}

// The two fields are judged separately: a prevStart of 1.5 is dropped while start keeps its 100.
// Strings, negative numbers and 100.0, a float despite its whole value, count as absent, leaving
// start at 0.
TEST(Log, ReadOffsetsIsLenient) {
    struct Case {
        std::string text;
        std::optional<std::uint64_t> prev;
        std::uint64_t start;
    } cases[] = {
        {R"({"prevStart":5,"start":100})", 5, 100},
        {R"({"start":"100"})", std::nullopt, 0},
        {R"({"start":-1})", std::nullopt, 0},
        {R"({"prevStart":1.5,"start":100})", std::nullopt, 100},
        {R"({"start":100.0})", std::nullopt, 0},
        {"not json", std::nullopt, 0},
    };
    for (const auto& c : cases) {
        TempDir d;
        write_file(d / "o.json", c.text);
        Offsets o = read_offsets(d / "o.json");
        EXPECT_EQ(o.prev_start, c.prev) << c.text;
        EXPECT_EQ(o.start, c.start) << c.text;
    }
    TempDir d;
    EXPECT_EQ(read_offsets(d / "missing").start, 0u);
}

// Lays out the files for one replay. An empty prev writes no previous file, and without prev_start
// there is no offsets file at all, so the start argument is then unused.
struct ReplayFiles {
    TempDir d;
    // Must stay declared after the folder, since its initialiser reads the folder's path.
    LogPaths p = log_paths(d.path());
    ReplayFiles(const std::string& prev, const std::string& log, std::optional<std::uint64_t> prev_start,
                std::uint64_t start) {
        if (!prev.empty()) write_file(p.prev, prev);
        write_file(p.log, log);
        if (prev_start)
            write_file(p.offsets, "{\"prevStart\":" + std::to_string(*prev_start) +
                                      ",\"start\":" + std::to_string(start) + "}");
    }
};

TEST(Replay, WindowOverBothFiles) {
    {
        ReplayFiles f("", std::string(1000, 'x'), std::nullopt, 0);
        auto r = replay_files(f.p, 131072).value();
        EXPECT_EQ(r.data, std::string(1000, 'x'));
        EXPECT_EQ(r.offset, 1000u);
    }
    {
        // The previous file covers offsets 100 to 110 and the current one 110 to 116. A window of
        // 10 takes the last 4 bytes of the first and all 6 of the second.
        ReplayFiles f("0123456789", "abcdef", 100, 110);
        auto r = replay_files(f.p, 10).value();
        EXPECT_EQ(r.data, "6789abcdef");
        EXPECT_EQ(r.offset, 116u);
        EXPECT_EQ(replay_files(f.p, 1000).value().data, "0123456789abcdef");
        EXPECT_EQ(replay_files(f.p, 3).value().data, "def");
    }
    {
        TempDir d;
        auto r = replay_files(log_paths(d.path()), 131072).value();
        EXPECT_EQ(r.data, "");
        EXPECT_EQ(r.offset, 0u);
    }
}

// Offsets count bytes in the file, not in the returned data. An incomplete character at the end is
// held back and the offset stops at its first byte, so a later read can pick it up whole. The
// invalid FF becomes a three-byte replacement character, yet the offset is 3, not 5.
TEST(Replay, CutsToWholeCharacters) {
    // "é" is C3 A9, "€" is E2 82 AC.
    std::string text = "a\xC3\xA9" "b\xE2\x82\xAC";
    struct Case {
        std::string log;
        std::uint64_t max;
        std::string data;
        std::uint64_t offset;
    } cases[] = {
        {text, 4, "b\xE2\x82\xAC", 7},           // begins inside é: its continuation is dropped
        {text.substr(0, 6), 100, "a\xC3\xA9" "b", 4},  // ends inside €: offset points at its lead
        {text.substr(0, 2), 100, "a", 1},
        {"\xFF" "ok", 100, "\xEF\xBF\xBD" "ok", 3},
    };
    for (const auto& c : cases) {
        ReplayFiles f("", c.log, std::nullopt, 0);
        auto r = replay_files(f.p, c.max).value();
        EXPECT_EQ(r.data, c.data) << quote_debug(c.log);
        EXPECT_EQ(r.offset, c.offset) << quote_debug(c.log);
    }
}

// When terminal.log.1 is gone, what terminal.log holds is still shown, from its start.
TEST(Replay, MissingPreviousFileStillShowsTheCurrentLog) {
    ReplayFiles f("", "current", 50, 100);
    auto r = replay_files(f.p, 131072).value();
    EXPECT_EQ(r.data, "current");
    // 100 + 7: the recorded start still applies although the previous file is absent.
    EXPECT_EQ(r.offset, 107u);
}

// A damaged offsets file that puts the previous file after the current one.
TEST(Replay, PreviousFileAfterCurrentIsIgnored) {
    ReplayFiles f("zzz", "now", 500, 100);
    auto r = replay_files(f.p, 131072).value();
    EXPECT_EQ(r.data, "now");
    // 100 + 3, taken from the current file alone.
    EXPECT_EQ(r.offset, 103u);
}

// The arguments are offset and length. A slice running past the end is shortened, and a missing
// file reads as empty rather than as an error.
TEST(Log, ReadSlice) {
    TempDir d;
    write_file(d / "f", "0123456789");
    EXPECT_EQ(read_slice(d / "f", 3, 4).value(), "3456");
    EXPECT_EQ(read_slice(d / "f", 8, 10).value(), "89");
    EXPECT_EQ(read_slice(d / "missing", 0, 10).value(), "");
    // A length of zero succeeds even on a folder, where a real read fails.
    EXPECT_EQ(read_slice(d.path(), 0, 0).value(), "");
    EXPECT_FALSE(read_slice(d.path(), 0, 10));  // a folder cannot be read
}

}  // namespace
}  // namespace tovrin::terminal
