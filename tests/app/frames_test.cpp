// Frames as the session writes them: the JSON string escaper against the dumper, and frames from
// several threads through one session.
#include "app/frames.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <map>
#include <thread>

#include "core/text.hpp"

namespace tovrin::app {
namespace {

TEST(ChannelFrame, EscapesEveryLineAsTheDumperDoes) {
    std::string controls;
    for (int c = 0; c < 0x20; ++c) controls += static_cast<char>(c);
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"empty", ""},
        {"ascii", R"({"type":"assistant","n":12})"},
        {"quotes and backslashes", "say \"hi\" \\ \\\" \\\\n"},
        {"every control character", controls},
        {"delete is not escaped", "a\x7f" "b"},
        {"slash is not escaped", "a/b</script>"},
        {"two-byte", "caf\xc3\xa9 \xc2\x80"},
        {"three-byte", "\xe2\x82\xac \xef\xbf\xbd \xee\x80\x80 \xed\x9f\xbf"},
        {"four-byte", "\xf0\x9f\x98\x80 \xf0\x90\x80\x80 \xf4\x8f\xbf\xbf"},
        {"lone continuation byte", "a\x80" "b"},
        {"truncated at the end", "ab\xe2\x82"},
        {"truncated before ascii", "\xe2\x82x\xc3"},
        {"overlong", "\xc0\x80 \xc1\xbf \xe0\x80\x80 \xf0\x80\x80\x80"},
        {"surrogate", "\xed\xa0\x80 \xed\xbf\xbf"},
        {"above U+10FFFF", "\xf4\x90\x80\x80 \xf5\x80\x80\x80 \xff\xfe"},
        {"bad byte among escapes", "\"\x01\xff\\\n\xc3\xa9"},
        {"nul in the middle", std::string("a\0b", 3)},
        // Longer lines, read sixteen bytes at a time: escapes at the edges of those blocks, and
        // a byte that needs more than a backslash well into the line.
        {"long, escapes at block edges",
         std::string(15, 'a') + "\"\\" + std::string(14, 'b') + "\"" + std::string(16, 'c') + "\\"},
        {"long plain", std::string(48, 'x')},
        {"control character late in a long line", std::string(40, 'x') + "\n\"y\""},
        {"two-byte late in a long line", std::string(33, '"') + "caf\xc3\xa9"},
        {"bad byte late in a long line", std::string(20, '\\') + "\xff"},
    };
    // Long lines of printable text thick with quotes and backslashes: every arrangement of
    // them in a block of sixteen bytes, and lines of every length up to a few blocks.
    std::vector<std::pair<std::string, std::string>> dense;
    std::uint32_t seed = 12345;
    auto random = [&] { return seed = seed * 1664525u + 1013904223u; };
    for (std::size_t len = 0; len < 600; ++len) {
        std::string line;
        for (std::size_t k = 0; k < len; ++k) {
            std::uint32_t r = random() >> 24;
            line += r < 60 ? '"' : r < 110 ? '\\' : static_cast<char>(0x20 + r % 0x5f);
        }
        dense.emplace_back("dense, length " + std::to_string(len), line);
    }
    for (const auto& [what, line] : dense) {
        std::string out;
        append_json_string(out, line);
        EXPECT_EQ(out, dump_compact(Json(line))) << what;
    }
    for (const Json& id : {Json(7), Json(-3), Json("ch\"1")}) {
        for (const auto& [what, line] : cases) {
            OJson expected = OJson::object();
            expected["channel"] = to_ordered(id);
            expected["line"] = line;
            EXPECT_EQ(channel_frame(id, line), dump_compact(expected)) << what << " on channel " << id.dump();
            std::string out = "kept";
            append_json_string(out, line);
            EXPECT_EQ(out, "kept" + dump_compact(Json(line))) << what;
        }
    }
}

// A writer that records what it is handed and fails the test when two threads call it at once.
class Recorder {
public:
    FrameSession::WriteFrame writer() {
        return [this](const std::string& frames) {
            EXPECT_EQ(busy_.exchange(true), false) << "two writes at once";
            {
                std::lock_guard lk(mu_);
                writes_.push_back(frames);
            }
            std::this_thread::yield();
            busy_ = false;
            return true;
        };
    }
    std::vector<std::string> writes() const {
        std::lock_guard lk(mu_);
        return writes_;
    }

private:
    std::atomic<bool> busy_{false};
    mutable std::mutex mu_;
    std::vector<std::string> writes_;
};

// A command that sends `lines` lines on its channel from each of `threads` threads at once.
std::vector<CommandDef> spraying_table() {
    std::vector<CommandDef> table = command_table();
    table.push_back({"spray", Runs::Pool, [](const Call& c) -> Outcome {
                         auto ch = c.channel("onLine");
                         int threads = c.arg<int>("threads"), lines = c.arg<int>("lines");
                         std::vector<std::thread> ts;
                         for (int t = 0; t < threads; ++t)
                             ts.emplace_back([&, t] {
                                 for (int i = 0; i < lines; ++i)
                                     ch->send(R"({"t":)" + std::to_string(t) + R"(,"i":)" + std::to_string(i) +
                                              ",\"text\":\"caf\xc3\xa9 \\\"quoted\\\"\\tend\"}");
                             });
                         for (auto& th : ts) th.join();
                         return null_answer();
                     }});
    return table;
}

TEST(FrameSession, FramesFromManyThreadsArriveWholeAndInOrder) {
    constexpr int kThreads = 6, kLines = 3000;
    for (auto framing : {FrameSession::Framing::lines, FrameSession::Framing::messages}) {
        std::vector<CommandDef> table = spraying_table();
        Application application(Platform{}, table);
        Recorder rec;
        FrameSession session(application, rec.writer(), framing);
        session.handle(R"({"id":1,"cmd":"spray","args":{"onLine":{"__channel":3},"threads":)" +
                       std::to_string(kThreads) + R"(,"lines":)" + std::to_string(kLines) + "}}");
        session.wait_idle();

        std::vector<std::string> frames;
        for (const auto& w : rec.writes()) {
            if (framing == FrameSession::Framing::messages) {
                EXPECT_EQ(w.find('\n'), std::string::npos);
                frames.push_back(w);
                continue;
            }
            ASSERT_FALSE(w.empty());
            ASSERT_EQ(w.back(), '\n') << "a write ends inside a frame";
            for (auto& f : split(w.substr(0, w.size() - 1), '\n')) frames.push_back(f);
        }
        ASSERT_EQ(frames.size(), std::size_t{kThreads * kLines + 1});
        EXPECT_EQ(frames.back(), R"({"id":1,"ok":true,"result":null})");
        std::map<int, int> next;
        for (std::size_t k = 0; k + 1 < frames.size(); ++k) {
            auto frame = parse_json(frames[k]);
            ASSERT_TRUE(frame) << frames[k];
            ASSERT_EQ((*frame)["channel"], 3);
            auto line = parse_json((*frame)["line"].get<std::string>());
            ASSERT_TRUE(line) << frames[k];
            EXPECT_EQ((*line)["text"], "caf\xc3\xa9 \"quoted\"\tend");
            int t = (*line)["t"], i = (*line)["i"];
            ASSERT_EQ(i, next[t]) << "thread " << t << " out of order";
            ++next[t];
        }
        EXPECT_EQ(next.size(), std::size_t{kThreads});
    }
}

TEST(FrameSession, FramesSentWhileAWriteIsInProgressGoOutTogether) {
    std::vector<CommandDef> table = command_table();
    Application application(Platform{}, table);
    std::promise<void> entered, release;
    auto released = release.get_future().share();
    std::mutex mu;
    std::vector<std::string> writes;
    FrameSession session(
        application,
        [&, first = true](const std::string& frames) mutable {
            {
                std::lock_guard lk(mu);
                writes.push_back(frames);
            }
            if (std::exchange(first, false)) {
                entered.set_value();
                released.wait();
            }
            return true;
        },
        FrameSession::Framing::lines);
    std::thread first([&] { application.events().emit("a", OJson(1)); });
    entered.get_future().wait();
    // The first write is held: these are queued behind it and the senders go on.
    application.events().emit("b", OJson(2));
    application.events().emit("c", OJson(3));
    release.set_value();
    first.join();
    session.wait_idle();
    // An idle transport is written at once.
    application.events().emit("d", OJson(4));
    EXPECT_EQ(writes, (std::vector<std::string>{
                          "{\"event\":\"a\",\"payload\":1}\n",
                          "{\"event\":\"b\",\"payload\":2}\n{\"event\":\"c\",\"payload\":3}\n",
                          "{\"event\":\"d\",\"payload\":4}\n",
                      }));
    session.close();
    application.events().emit("e", OJson(5));
    EXPECT_EQ(writes.size(), 3u) << "a closed session writes nothing more";
}


// Lines sent with more to come wait and go out in one write with the next plain send or at a
// flush; once more than 64 KiB wait (they are gathered 16 KiB at a time) they are written without
// a flush, beside the sender.
TEST(FrameSession, LinesWithMoreToComeGoOutTogether) {
    Recorder rec;
    auto big_frames = [](const std::string& w) { return std::count(w.begin(), w.end(), 'x') / 10000; };
    std::vector<CommandDef> table = command_table();
    table.push_back({"burst", Runs::Pool, [&](const Call& c) -> Outcome {
                         auto ch = c.channel("onLine");
                         ch->send_more("a");
                         ch->send_more("b");
                         ch->send("c");
                         ch->send_more("d");
                         ch->flush();
                         const std::string big(10000, 'x');
                         for (int i = 0; i < 8; ++i) ch->send_more(big);
                         // Eight frames of 10,024 bytes: they go out with no flush.
                         bool written = false;
                         for (int k = 0; k < 1000 && !written; ++k) {
                             for (const auto& w : rec.writes()) written = written || big_frames(w) > 0;
                             if (!written) std::this_thread::sleep_for(std::chrono::milliseconds(10));
                         }
                         for (int i = 0; i < 2; ++i) ch->send_more(big);
                         ch->flush();
                         if (!written) return fail("more than 64 KiB of lines were held until the flush");
                         return null_answer();
                     }});
    Application application(Platform{}, table);
    FrameSession session(application, rec.writer(), FrameSession::Framing::lines);
    session.handle(R"({"id":1,"cmd":"burst","args":{"onLine":{"__channel":3}}})");
    session.wait_idle();
    auto writes = rec.writes();
    ASSERT_GE(writes.size(), 4u);
    EXPECT_EQ(writes[0], "{\"channel\":3,\"line\":\"a\"}\n{\"channel\":3,\"line\":\"b\"}\n{\"channel\":3,\"line\":\"c\"}\n");
    EXPECT_EQ(writes[1], "{\"channel\":3,\"line\":\"d\"}\n");
    EXPECT_EQ(big_frames(writes[2]), 8);
    // The rest go out after them (with the answer, when the writer was still busy).
    long rest = 0;
    for (std::size_t k = 3; k < writes.size(); ++k) rest += big_frames(writes[k]);
    EXPECT_EQ(rest, 2);
    const std::string answer = "{\"id\":1,\"ok\":true,\"result\":null}\n";
    EXPECT_TRUE(writes.back().size() >= answer.size() &&
                writes.back().compare(writes.back().size() - answer.size(), answer.size(), answer) == 0);
}

// A channel let go of with lines still kept back for more hands them on: none is lost.
TEST(FrameSession, LinesKeptBackGoOutWhenTheirChannelEnds) {
    std::vector<CommandDef> table = command_table();
    table.push_back({"leave", Runs::Pool, [](const Call& c) -> Outcome {
                         c.channel("onLine")->send_more("kept");
                         return null_answer();
                     }});
    Application application(Platform{}, table);
    Recorder rec;
    FrameSession session(application, rec.writer(), FrameSession::Framing::lines);
    session.handle(R"({"id":1,"cmd":"leave","args":{"onLine":{"__channel":3}}})");
    session.wait_idle();
    std::string all;
    for (const auto& w : rec.writes()) all += w;
    EXPECT_EQ(all, "{\"channel\":3,\"line\":\"kept\"}\n{\"id\":1,\"ok\":true,\"result\":null}\n");
}

}  // namespace
}  // namespace tovrin::app
