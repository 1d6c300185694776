/*
 * Checks LineReader on pipes and the cancel and end_group options of proc::run on real shells.
 * Most reader tests run once per reading mode, since both must give the same lines; only reading
 * ahead can report a line as known ASCII or tell that a whole line is waiting. The reader does not
 * own its descriptor: the tests let it go out of scope first and then close the pipe themselves.
 */
#include "core/stream.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <unistd.h>

#include <thread>

#include "core/process.hpp"
#include "support/support.hpp"

namespace tovrin {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A pipe already holding `bytes`, its write end closed.
int pipe_with(const std::string& bytes) {
    // All bytes are written before anyone reads, so they must fit in the pipe's buffer or the
    // write would block for good. The caller closes the returned read end.
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    EXPECT_EQ(::write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fds[1]);
    return fds[0];
}

constexpr LineReader::Reading kReadings[] = {LineReader::Reading::on_demand, LineReader::Reading::ahead};

TEST(LineReader, LinesAcrossBufferEdgesWithCarriageReturnsAndALastOpenLine) {
    for (auto reading : kReadings) {
        // With a buffer of 3 the first block is "ab\r" and its "\n" comes in the next, so the
        // carriage return must be dropped across the edge. The open last line loses its "\r" as
        // well.
        int fd = pipe_with("ab\r\ncdefg\n\nlast\r");
        {
            LineReader reader(fd, 3, reading);
            std::vector<std::string> lines;
            while (auto l = reader.next()) lines.push_back(*l);
            EXPECT_EQ(lines, (std::vector<std::string>{"ab", "cdefg", "", "last"}));
            EXPECT_EQ(reader.error(), 0);
            EXPECT_FALSE(reader.next());
        }
        ::close(fd);
    }
}

TEST(LineReader, BytesComeBackAsRead) {
    for (auto reading : kReadings) {
        // The explicit lengths are needed because the literal holds a zero byte, at which a plain
        // string would end.
        int fd = pipe_with(std::string("a\xff\0b\n", 5));
        {
            LineReader reader(fd, 8192, reading);
            EXPECT_EQ(reader.next(), std::string("a\xff\0b", 4));
            EXPECT_FALSE(reader.next());
        }
        ::close(fd);
    }
}

TEST(LineReader, ALineIsKnownToBeAsciiOnlyWhenEveryBlockItCameFromWas) {
    // Read three bytes at a time: "a b \n" "c C3 A9" "\n x y" "z \n".
    const std::string bytes = "ab\nc\xc3\xa9\nxyz\n";
    for (auto reading : kReadings) {
        const bool ahead = reading == LineReader::Reading::ahead;
        int fd = pipe_with(bytes);
        {
            LineReader reader(fd, 3, reading);
            std::vector<std::pair<std::string, bool>> lines;
            while (auto l = reader.next_view()) lines.emplace_back(std::string(*l), reader.known_ascii());
            // The second line spans the blocks "c C3 A9" and "\n x y", and one block with high
            // bytes is enough to make it not known. On demand, the answer stays false even for
            // plain ASCII lines.
            EXPECT_EQ(lines, (std::vector<std::pair<std::string, bool>>{
                                 {"ab", ahead}, {"c\xc3\xa9", false}, {"xyz", ahead}}));
        }
        ::close(fd);
    }
}

TEST(LineReader, ReadingAheadKeepsEveryLineInOrderWhileTheWriterGoesOn) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::string expected;
    // This makes more than a megabyte, far beyond what a pipe holds, so the writer needs its own
    // thread and blocks until the reader catches up.
    for (int i = 0; i < 20000; ++i) expected += "line " + std::to_string(i) + std::string(i % 97, 'x') + "\n";
    std::thread writer([&] {
        // In pieces of odd sizes, so lines and blocks end anywhere.
        for (std::size_t at = 0; at < expected.size();) {
            // The size follows from the offset: 1 byte at 0, 2 at 1, 4 at 3, and never more than
            // 4093.
            std::size_t n = std::min<std::size_t>(expected.size() - at, 1 + at % 4093);
            ASSERT_EQ(::write(fds[1], expected.data() + at, n), static_cast<ssize_t>(n));
            at += n;
        }
        ::close(fds[1]);
    });
    std::string got;
    {
        LineReader reader(fds[0], 1000, LineReader::Reading::ahead);
        while (auto l = reader.next_view()) (got += *l) += '\n';
    }
    writer.join();
    ::close(fds[0]);
    EXPECT_EQ(got, expected);
}

TEST(LineReader, ReadingAheadTellsAWholeLineFromAPartOne) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ASSERT_EQ(::write(fds[1], "one\ntw", 6), 6);
    {
        LineReader reader(fds[0], 64, LineReader::Reading::ahead);
        EXPECT_EQ(reader.next(), "one");
        // Only the start of the next line is there: the writer is still to be waited for.
        EXPECT_FALSE(reader.line_waiting());
        ASSERT_EQ(::write(fds[1], "o\nthr", 6), 6);
        // The bytes are picked up in the background, so the line may take a moment to show; "thr"
        // after it is again only a part.
        EXPECT_TRUE(test::eventually([&] { return reader.line_waiting(); }, 10s));
        EXPECT_EQ(reader.next(), "two");
        EXPECT_FALSE(reader.line_waiting());
        // The reader ends while the writer is quiet, with its pipe still open.
    }
    ::close(fds[1]);
    ::close(fds[0]);
}

TEST(RunOptions, CancelStopsTheGroupAndEndGroupKillsWhatIsLeft) {
    test::TempDir t;
    proc::Command cmd;
    cmd.program = "/bin/sh";
    // The shell notes the pid of its background sleep, and "wait" keeps the shell itself running
    // until it is cancelled.
    cmd.args = {"-c", "sleep 30 & echo $! > " + (t / "child").string() + "; wait"};
    proc::RunOptions o;
    // The redirection creates the file before echo fills it, so existence alone could lead to
    // cancelling with no pid to read.
    o.cancel = [&] { return fs::exists(t / "child") && !test::read_file(t / "child").empty(); };
    auto r = proc::run(cmd, o);
    EXPECT_TRUE(r.cancelled);
    EXPECT_EQ(r.end, proc::RunResult::End::Signaled);
    int child = std::stoi(test::read_file(t / "child"));
    // The sleeper is a child of the shell, not of the test, so its end shows that the signal
    // reached the whole group.
    EXPECT_TRUE(test::eventually([&] { return test::process_gone(child); }, 10s));

    // The program exits at once; the sleeper it leaves holds the output open until killed.
    cmd.args = {"-c", "sleep 30 & echo $! > " + (t / "left").string() + "; echo done"};
    proc::RunOptions e;
    e.end_group = true;
    // The drain limit is longer than the 30 s sleep, so a run under 30 s can come only from
    // killing the sleeper, not from either time running out.
    e.drain = 60s;
    auto before = std::chrono::steady_clock::now();
    auto done = proc::run(cmd, e);
    EXPECT_LT(std::chrono::steady_clock::now() - before, 30s);
    EXPECT_EQ(done.end, proc::RunResult::End::Exited);
    EXPECT_EQ(done.out, "done\n");
    int left = std::stoi(test::read_file(t / "left"));
    EXPECT_TRUE(test::eventually([&] { return test::process_gone(left); }, 10s));
}

}  // namespace
}  // namespace tovrin
