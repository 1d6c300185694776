// Sessions in real pseudo-terminals running /bin/sh.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/text.hpp"
#include "fixture.hpp"

namespace tovrin::terminal::test {
namespace {

using tovrin::test::eventually;
using tovrin::test::group_gone;

// Adds one step to HostTest: waiting for a terminal's end and taking the metadata out of the event
// that announced it. The tests use it both for the exit details and as a barrier, since the output
// of a run is only complete once its end has been announced.
class Sessions : public HostTest {
protected:
    Json ended_meta(const std::string& id) {
        // An end that does not come in time is recorded as a failure with the terminal's id, and
        // the caller gets an empty Json, so the test goes on instead of reading a missing event.
        auto e = wait_ended(id);
        EXPECT_TRUE(e) << "terminal " << id << " did not end";
        return e ? Json(to_generic((*e)["info"]["meta"])) : Json();
    }
};

// The reader alone, over a pipe: bytes of one character split between two reads.
TEST(Pump, CharacterSplitBetweenReadsArrivesWhole) {
    TempDir d;
    // With a delay of an hour, the file's content at the end of the test comes from flush_now, not
    // from a timer.
    auto log = LogWriter::open(d.path(), std::chrono::hours(1), 1 << 20).value();
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::atomic<bool> done{false};
    std::vector<std::pair<std::string, std::uint64_t>> got;
    agents::Scrubber scrub;
    // pump blocks on its reads, so it needs a thread of its own. Only that thread appends to got,
    // and the test looks at got after the join, which is why no lock is needed.
    std::thread reader([&] {
        pump(fds[0], log, done, scrub, [&](std::string text, std::uint64_t off) { got.emplace_back(text, off); });
    });
    // The unfinished character reaches the log with the rest of it.
    ASSERT_EQ(::write(fds[1], "ab\xC3", 3), 3);
    // This wait keeps the two writes apart: without it one read could take both, and no character
    // would be split. The offset is 2, not 3, because the lone C3 is held back until its second
    // byte comes.
    ASSERT_TRUE(eventually([&] { return log.end_offset() == 2; }, WAIT));
    ASSERT_EQ(::write(fds[1], "\xA9z\xFF", 3), 3);
    // 2 so far, plus two bytes for C3 A9, one for z and one for FF, makes 6.
    ASSERT_TRUE(eventually([&] { return log.end_offset() == 6; }, WAIT));
    // E2 82 starts a three-byte character. No more input follows, so it is the closing of the
    // write end that makes the pump hand these two bytes over.
    ASSERT_EQ(::write(fds[1], "\xE2\x82", 2), 2);  // never finished
    ::close(fds[1]);
    reader.join();
    ::close(fds[0]);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], std::make_pair(std::string("ab"), std::uint64_t{2}));
    // The invalid FF becomes U+FFFD, which takes three bytes in the text but counts as the one
    // byte that was read. The text is therefore 6 bytes long while the offset moves by 4, from 2
    // to 6: offsets count raw bytes, not the length of the cleaned text.
    EXPECT_EQ(got[1], std::make_pair(std::string("\xC3\xA9z\xEF\xBF\xBD"), std::uint64_t{6}));
    // Both bytes of the unfinished character turn into a single U+FFFD, and the offset still grows
    // by two, to 8.
    EXPECT_EQ(got[2], std::make_pair(std::string("\xEF\xBF\xBD"), std::uint64_t{8}));
    log.flush_now();
    // The log keeps the raw bytes, without replacement characters. Its 8 bytes agree with the last
    // offset, which is what lets an offset serve as a position in the log.
    EXPECT_EQ(tovrin::test::read_file(log_paths(d.path()).log), "ab\xC3\xA9z\xFF\xE2\x82");
}

TEST_F(Sessions, SplitCharacterThroughATerminal) {
    // The octal escapes are C3 and A9, the two halves of é. The pause between the two printf calls
    // gives the reader time to take the first half alone.
    auto info = open_command("printf 'ab\\303'; sleep 0.3; printf '\\251 done'");
    EXPECT_TRUE(info.live);
    EXPECT_EQ(info.total, 0u);
    ended_meta(info.id);
    std::string all = output_of(info.id);
    EXPECT_EQ(all, "ab\xC3\xA9 done");
    // The event with é carries the offset just after its second byte.
    for (auto& e : events_of("data")) {
        if (e["data"].get<std::string>().find("\xC3\xA9") != std::string::npos) {
            // ab is 2 bytes, é is 2 and " done" is 5, so 9 is the end of the whole text this event
            // carries.
            EXPECT_EQ(e["offset"], 9u);
        }
    }
    auto r = host().replay(root, info.id, 131072).value();
    EXPECT_EQ(r.data, "ab\xC3\xA9 done");
    EXPECT_EQ(r.offset, 9u);
}

TEST_F(Sessions, ExitRecords) {
    // Code and signal exclude each other: a row with a code expects no signal key, and a row
    // without one expects the signal's text. For VTALRM that text is the system's own description,
    // not a SIG name.
    struct Case {
        std::string command;
        std::optional<std::int64_t> code;
        std::string signal;
    } cases[] = {
        {"exit 3", 3, ""},
        {"kill -TERM $$", std::nullopt, "SIGTERM"},
        {"kill -USR1 $$", std::nullopt, "SIGUSR1"},
        {"kill -VTALRM $$", std::nullopt, ::strsignal(SIGVTALRM)},
    };
    for (const auto& c : cases) {
        auto info = open_command(c.command);
        Json meta = ended_meta(info.id);
        EXPECT_EQ(meta["status"], "exited") << c.command;
        if (c.code) {
            EXPECT_EQ(meta["exitCode"], *c.code) << c.command;
            EXPECT_FALSE(meta.contains("signal")) << c.command;
        } else {
            EXPECT_TRUE(meta["exitCode"].is_null()) << c.command;
            EXPECT_EQ(meta["signal"], c.signal) << c.command;
        }
        EXPECT_FALSE(meta.contains("pid"));
        // The same end is checked again in the node's stored record, so that the event and the
        // disk cannot disagree about it.
        Json disk = node_json(info.id)["terminal"];
        EXPECT_EQ(disk["status"], "exited");
        EXPECT_TRUE(disk.contains("endedAt"));
        EXPECT_FALSE(host().is_live(root, info.id));
    }
}

TEST_F(Sessions, KillHangsUpThenKillsAfterTheGrace) {
    auto quits = open_command("echo ready; while :; do sleep 1; done");
    ASSERT_TRUE(wait_output(quits.id, "ready"));
    host().kill(root, quits.id);
    EXPECT_EQ(ended_meta(quits.id)["signal"], "SIGHUP");

    auto stubborn = open_command("trap '' HUP; echo ready; while :; do sleep 1; done");
    // The shell prints ready after its trap is set. Without this wait the hang-up could arrive
    // before the trap and end the shell at once.
    ASSERT_TRUE(wait_output(stubborn.id, "ready"));
    // The clock is read before the kill, so the measured time includes the full grace and cannot
    // come out short of it.
    auto t0 = std::chrono::steady_clock::now();
    host().kill(root, stubborn.id);
    Json meta = ended_meta(stubborn.id);
    auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_EQ(meta["signal"], "SIGKILL");
    EXPECT_GE(took, 2s);
    // The end of the shell is not enough: the sleep it started inherits the ignored hang-up, so
    // the whole process group has to disappear.
    EXPECT_TRUE(eventually([&] { return group_gone(stubborn.meta.pid.value_or(0)); }, WAIT));

    // Stopping what is not live does nothing.
    host().kill(root, stubborn.id);
    // Resizing an unknown terminal counts as success, while input to it is an error, because the
    // text would be lost without the sender knowing.
    EXPECT_TRUE(host().resize(root, "nothing", 80, 24));
    EXPECT_EQ(host().input(root, "nothing", "x").error(), "terminal nothing is not running");
}

TEST_F(Sessions, ResizeReachesTheProgram) {
    TerminalOpenRequest req;
    req.cols = 90;
    req.rows = 20;
    // read holds the shell between the two stty calls. The second one runs only after the test has
    // resized the terminal and sent a line. stty prints rows before columns, hence "20 90" for 90
    // columns and 20 rows.
    auto info = open_command("stty size; read line; stty size", req);
    EXPECT_EQ(info.meta.cols, 90u);
    ASSERT_TRUE(wait_output(info.id, "20 90"));
    // 1000 columns are cut to 500, while the 40 rows pass unchanged. The program sees "40 500" and
    // the node stores the same limited size, not the requested one.
    ASSERT_TRUE(host().resize(root, info.id, 1000, 40));
    ASSERT_TRUE(host().input(root, info.id, "go\r"));
    ASSERT_TRUE(wait_output(info.id, "40 500"));
    ended_meta(info.id);
    EXPECT_EQ(node_json(info.id)["terminal"]["cols"], 500);
    EXPECT_EQ(node_json(info.id)["terminal"]["rows"], 40);
}

// A program can end while its reader is behind (the interface takes events slowly, the machine is
// busy): what the program wrote before it ended still reaches the log and the events, before
// the end is announced.
TEST_F(Sessions, LastOutputOfAProgramThatOutranItsReaderIsKept) {
    // The first "data" event is held, as a slow peer would, until the end is announced (or 2 s).
    struct Stall {
        // The mutex guards both flags, which are touched by the threads that deliver events and by
        // the test itself.
        std::mutex mu;
        std::condition_variable cv;
        bool holding = false, ended = false;
    };
    // The callback is kept by host_, a member of the fixture that outlives the locals of this
    // test, so the flags are shared with it and not captured by reference.
    auto stall = std::make_shared<Stall>();
    host_.emplace(TerminalHost(
        [sink = sink_ptr, stall](const OJson& e) {
            std::unique_lock lk(stall->mu);
            if (e["type"] == "state" && e["info"]["live"] == false) {
                stall->ended = true;
                stall->cv.notify_all();
            } else if (e["type"] == "data" && !stall->holding) {
                // The flag is set once and stays set, so only the first data event is held and
                // later ones pass straight through.
                stall->holding = true;
                stall->cv.notify_all();
                // Waiting releases the mutex, which lets the end event enter this same callback
                // and set ended. The limit of 2 s frees the reader if the end is announced only
                // after the held event has returned.
                stall->cv.wait_for(lk, 2s, [&] { return stall->ended; });
            }
            // Unlocked before the event is passed on, so a slow sink does not keep other events
            // out of the callback.
            lk.unlock();
            sink->emit("terminal", e);
        },
        config()));
    // The program's first words are read alone; the rest comes once the reader is held.
    auto info = open_command("stty -echo; printf first; read go; printf ' last'; exit 4");
    {
        std::unique_lock lk(stall->mu);
        ASSERT_TRUE(stall->cv.wait_for(lk, WAIT, [&] { return stall->holding; }));
    }
    // Sent once the reader is known to be held, so " last" is written and the program exits while
    // nobody is reading.
    ASSERT_TRUE(host().input(root, info.id, "go\r"));
    EXPECT_EQ(ended_meta(info.id)["exitCode"], 4);
    EXPECT_EQ(output_of(info.id), "first last");
    auto r = host().replay(root, info.id, 131072).value();
    EXPECT_EQ(r.data, "first last");
    // "first" and " last" are 5 bytes each.
    EXPECT_EQ(r.offset, 10u);
}

// A descendant that outlives the program keeps the terminal open: the end is announced all the
// same, and what the descendant prints afterwards is not the program's output.
TEST_F(Sessions, OutputAfterTheEndFromADescendantIsLeftOut) {
    // Two files carry the signals between the test and the descendant: go lets it print, and
    // printed says that it has tried to.
    const std::string go = root + "/go", printed = root + "/printed";
    // The descendant ignores the hang-up and prints once told to (or after 30 s).
    auto info = open_command("trap '' HUP; (i=0; while [ ! -e '" + go + "' ] && [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done; " +
                             "printf late; touch '" + printed + "') & printf early");
    EXPECT_EQ(ended_meta(info.id)["exitCode"], 0);
    // Created only after the end was announced, so "late" cannot have been printed before it.
    tovrin::test::write_file(go, "");
    // The touch comes after the printf, so once the file exists a wrongly kept "late" has already
    // been written to the terminal.
    ASSERT_TRUE(eventually([&] { return fs::exists(printed); }, WAIT));
    EXPECT_EQ(output_of(info.id), "early");
    EXPECT_EQ(host().replay(root, info.id, 131072).value().data, "early");
}

TEST_F(Sessions, RestartKeepsSizeAndMarksTheLog) {
    TerminalOpenRequest req;
    req.cols = 100;
    req.rows = 30;
    req.title = "Build";
    auto first = open_command("echo one", req);
    // The request gave no id; this one comes from the title, in lower case.
    EXPECT_EQ(first.id, "build");
    ended_meta(first.id);
    auto end_before = host().replay(root, first.id, 131072).value().offset;
    EXPECT_GT(end_before, 0u);
    // Events of the first run are dropped here, so the waits and outputs below can only be
    // satisfied by the second run.
    sink.clear();

    // Only the id and a new command are given. Size and title have to come from the stored node,
    // and the exit code of the first run has to be gone.
    TerminalOpenRequest again;
    again.id = first.id;
    again.command = "stty size; echo two";
    auto second = host().open(root, again, true);
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(second->meta.cols, 100u);
    EXPECT_EQ(second->meta.rows, 30u);
    EXPECT_EQ(second->title, "Build");
    EXPECT_FALSE(second->meta.exit_code.has_value());
    EXPECT_GT(second->total, end_before);  // the marker is already counted
    ended_meta(first.id);
    EXPECT_NE(output_of(first.id).find("30 100"), std::string::npos);
    auto data = events_of("data");
    ASSERT_FALSE(data.empty());
    // New output continues from the total that open returned. A client can take that total as its
    // starting point and will not count the marker twice.
    EXPECT_GT(data.front()["offset"].get<std::uint64_t>(), second->total);

    std::string log = tovrin::test::read_file(node_path(root, first.id) / "terminal.log");
    auto marker = log.find("\r\n\x1b[2m[restarted ");
    ASSERT_NE(marker, std::string::npos);
    // Nothing has been rotated, so an offset is also a position in the file: the marker begins
    // exactly where the first run ended.
    EXPECT_EQ(marker, end_before);
    EXPECT_NE(log.find("two", marker), std::string::npos);

    // A live terminal cannot be restarted.
    auto live = open_command("sleep 30");
    TerminalOpenRequest restart;
    restart.id = live.id;
    EXPECT_EQ(host().open(root, restart, true).error(),
              "terminal " + live.id + " is still running. Kill it first, or send to it.");
}

TEST_F(Sessions, ReplayAcrossRotationIsExact) {
    HostConfig c = config();
    // The small cap and the short delay force rotation. Each line is 10 bytes plus its digits once
    // the terminal has turned the newline into CR LF, about 27,000 bytes for the 2000 lines.
    c.log_cap = 2048;
    c.flush_delay = 5ms;
    host_.emplace(make_host(c));
    // Numbered lines with a two-byte character each, in bursts with pauses so that the log is
    // flushed, and rotated, several times: far more than two log files hold.
    auto info = open_command(
        "i=0; while [ $i -lt 2000 ]; do echo \"line $i \303\251\"; i=$((i+1)); "
        "[ $((i % 200)) -eq 0 ] && sleep 0.2; done; true");
    ended_meta(info.id);
    std::string all = output_of(info.id);
    EXPECT_NE(all.find("line 1999 \xC3\xA9"), std::string::npos);
    auto paths = log_paths(node_path(root, info.id));
    ASSERT_TRUE(fs::exists(paths.prev));
    Offsets o = read_offsets(paths.offsets);
    ASSERT_TRUE(o.prev_start);
    // The two files must join without a gap: the older one ends at the offset where the current
    // one starts. Everything still available is therefore their combined size.
    EXPECT_EQ(o.prev_start.value() + size_of(paths.prev), o.start);
    std::uint64_t end = o.start + size_of(paths.log);
    std::uint64_t available = end - o.prev_start.value();

    // The limits range from more than a usual log tail down to 7 bytes, which ends the replay with
    // "99 é" and its CR LF, 2 + 1 + 2 + 2 bytes.
    for (std::uint64_t max : {std::uint64_t{131072}, std::uint64_t{5000}, std::uint64_t{4097}, std::uint64_t{7}}) {
        auto r = host().replay(root, info.id, max).value();
        EXPECT_EQ(r.offset, end);
        EXPECT_LE(r.data.size(), max);
        EXPECT_TRUE(is_valid_utf8(r.data));
        // A cut inside é would show up as a replacement character, so finding none means that the
        // tail starts on a whole character.
        EXPECT_EQ(r.data.find("\xEF\xBF\xBD"), std::string::npos);
        // Exactly the tail of everything the terminal printed.
        ASSERT_GE(all.size(), r.data.size());
        EXPECT_EQ(all.substr(all.size() - r.data.size()), r.data) << max;
        // Moving the start past a split character costs at most 3 bytes, because a UTF-8 character
        // has at most 4. The replay may be that much shorter than the limit, but no more.
        EXPECT_GE(r.data.size() + 3, std::min(max, available));
    }
}

TEST_F(Sessions, EnvironmentOfShells) {
    HostConfig c = config();
    // The first three names must not reach the shell. The lower-case one must, since names are
    // compared with their case. The inherited TERM has to give way to the host's own value.
    c.env->emplace_back("VITE_BRIDGE_TOKEN", "secret1");
    c.env->emplace_back("TOVRIN_ORCH_TOKEN", "secret2");
    c.env->emplace_back("BRIDGE_TOKEN", "secret3");
    c.env->emplace_back("bridge_token", "kept");
    c.env->emplace_back("TERM", "dumb");
    host_.emplace(make_host(c));
    // Opening /dev/tty works only for a process with a controlling terminal, so the last word
    // proves more than that stdin is a terminal.
    auto info = open_command("env; [ -t 0 ] && exec 3</dev/tty && echo has-ctty");
    ended_meta(info.id);
    std::string out = output_of(info.id);
    EXPECT_EQ(out.find("secret"), std::string::npos);
    EXPECT_NE(out.find("bridge_token=kept"), std::string::npos);
    EXPECT_NE(out.find("TERM=xterm-256color"), std::string::npos);
    EXPECT_EQ(out.find("TERM=dumb"), std::string::npos);
    EXPECT_NE(out.find("COLORTERM=truecolor"), std::string::npos);
    EXPECT_NE(out.find("TOVRIN_TERMINAL=" + info.id), std::string::npos);
    EXPECT_NE(out.find("TOVRIN_ROOT=" + root), std::string::npos);
    EXPECT_NE(out.find("has-ctty"), std::string::npos);
}

TEST_F(Sessions, InteractiveShellTakesInput) {
    auto r = host().open(root, {}, true);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->id, "term-1");
    EXPECT_EQ(r->title, "Terminal");
    EXPECT_FALSE(r->meta.command);
    EXPECT_GT(r->meta.pid.value_or(0), 0);
    ASSERT_TRUE(host().input(root, r->id, "echo $((6*7))\r"));
    // The echo of the typed line shows 6*7 and not the result, so 42 has to come from the shell.
    ASSERT_TRUE(wait_output(r->id, "42"));
    ASSERT_TRUE(host().input(root, r->id, "exit 5\r"));
    Json meta = ended_meta(r->id);
    EXPECT_EQ(meta["exitCode"], 5);
}

TEST_F(Sessions, FailedStartIsRecorded) {
    HostConfig c = config();
    c.shell = "/nonexistent/shell";
    host_.emplace(make_host(c));
    auto r = host().open(root, {}, true);
    ASSERT_FALSE(r);
    // rfind with position 0 tests for a prefix. The reason after the colon is left open because it
    // depends on the system.
    EXPECT_EQ(r.error().rfind("could not start /nonexistent/shell: ", 0), 0u) << r.error();
    // The node is written even though open failed, so the failure can still be read later. There
    // is no state event for it, as the terminal was never live.
    Json t = node_json("term-1")["terminal"];
    EXPECT_EQ(t["status"], "exited");
    EXPECT_EQ(t["signal"], "spawn-failed");
    EXPECT_TRUE(t["exitCode"].is_null());
    EXPECT_FALSE(host().is_live(root, "term-1"));
    EXPECT_TRUE(events_of("state").empty());
}

TEST_F(Sessions, WorkingFolderRules) {
    fs::create_directories(dir / "sub");
    // The link lies inside the project but leads to the file system's root. A comparison of path
    // texts would accept it, so the rule has to follow links.
    fs::create_directory_symlink("/", dir / "escape");
    TempDir outside;
    struct Case {
        std::optional<std::string> cwd;
        // True for a person, who may choose any existing folder; false for an agent, who is kept
        // to the project and its worktrees.
        bool person;
        std::string result;  // the folder, or the error
        bool ok;
    } cases[] = {
        {std::nullopt, false, root, true},
        {"", false, root, true},
        {"sub", false, root + "/sub", true},
        {"../elsewhere", true, root + "/../elsewhere is not a folder", false},
        {outside.str(), true, outside.str(), true},
        {outside.str(), false, "cwd " + outside.str() + " is outside the project. An agent may open a terminal in the project or one of its worktrees.", false},
        {"escape", false, "cwd " + root + "/escape is outside the project. An agent may open a terminal in the project or one of its worktrees.", false},
        {"/", false, "cwd / is outside the project. An agent may open a terminal in the project or one of its worktrees.", false},
    };
    for (const auto& c : cases) {
        auto r = host().resolve_cwd(root, c.cwd, c.person);
        EXPECT_EQ(r.ok(), c.ok) << c.cwd.value_or("(none)");
        EXPECT_EQ(r ? *r : r.error(), c.result);
    }
}

TEST(ExitOf, PlatformSignalNames) {
    EXPECT_EQ(signal_text(SIGHUP), "SIGHUP");
    EXPECT_EQ(signal_text(SIGBUS), "SIGBUS");
    EXPECT_EQ(signal_text(SIGUSR1), "SIGUSR1");
    EXPECT_EQ(signal_text(SIGUSR2), "SIGUSR2");
    // A signal outside the named ones falls back to the system's description.
    EXPECT_EQ(signal_text(SIGWINCH), ::strsignal(SIGWINCH));
    // When the wait itself failed there is neither a code nor a signal, so a fixed text stands in
    // the signal's place and the code stays empty.
    WaitStatus failed;
    failed.failed = true;
    EXPECT_EQ(exit_of(failed).signal, "wait-failed");
    EXPECT_FALSE(exit_of(failed).exit_code);
}

}  // namespace
}  // namespace tovrin::terminal::test
