#include "core/stream.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <unistd.h>


#include "core/process.hpp"
#include "support/support.hpp"

namespace tovrin {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A pipe already holding `bytes`, its write end closed.
int pipe_with(const std::string& bytes) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    EXPECT_EQ(::write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fds[1]);
    return fds[0];
}

TEST(LineReader, LinesAcrossBufferEdgesWithCarriageReturnsAndALastOpenLine) {
    int fd = pipe_with("ab\r\ncdefg\n\nlast\r");
    LineReader reader(fd, 3);
    std::vector<std::string> lines;
    while (auto l = reader.next()) lines.push_back(*l);
    EXPECT_EQ(lines, (std::vector<std::string>{"ab", "cdefg", "", "last"}));
    EXPECT_EQ(reader.error(), 0);
    EXPECT_FALSE(reader.next());
    ::close(fd);
}

TEST(LineReader, BytesComeBackAsRead) {
    int fd = pipe_with(std::string("a\xff\0b\n", 5));
    LineReader reader(fd);
    EXPECT_EQ(reader.next(), std::string("a\xff\0b", 4));
    EXPECT_FALSE(reader.next());
    ::close(fd);
}

TEST(RunOptions, CancelStopsTheGroupAndEndGroupKillsWhatIsLeft) {
    test::TempDir t;
    proc::Command cmd;
    cmd.program = "/bin/sh";
    cmd.args = {"-c", "sleep 30 & echo $! > " + (t / "child").string() + "; wait"};
    proc::RunOptions o;
    o.cancel = [&] { return fs::exists(t / "child") && !test::read_file(t / "child").empty(); };
    auto r = proc::run(cmd, o);
    EXPECT_TRUE(r.cancelled);
    EXPECT_EQ(r.end, proc::RunResult::End::Signaled);
    int child = std::stoi(test::read_file(t / "child"));
    EXPECT_TRUE(test::eventually([&] { return test::process_gone(child); }, 10s));

    // The program exits at once; the sleeper it leaves holds the output open until killed.
    cmd.args = {"-c", "sleep 30 & echo $! > " + (t / "left").string() + "; echo done"};
    proc::RunOptions e;
    e.end_group = true;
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
