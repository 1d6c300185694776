/*
 * Checks which composer ends up in session.json when both the interface and an agent write it. For
 * each project folder the process remembers the composer the interface sent last. An incoming
 * composer equal to that one leaves the file's composer in place, while a different one replaces
 * it; the rest of the session is written as sent. The tests play the interface through write() and
 * the agent through agent_puts(), which edits the file directly.
 */
#include "canvas/session.hpp"

#include <gtest/gtest.h>

#include "support/support.hpp"

namespace tovrin::canvas {
namespace {

using test::TempDir;
namespace fs = std::filesystem;

// The composer guard keeps one entry per project for the whole process, so every test works
// in a folder of its own.
class SessionTest : public ::testing::Test {
protected:
    TempDir t;
    fs::path file = t / ".tovrin/session.json";

    // Writes a session with composer `composer` (JSON text, "" for none) and viewport x.
    Status write(const std::string& composer, int x = 0, fs::path root = {}) {
        std::string text = R"({"page":"p2","selection":["a","b"],"focused":"a","viewport":{"x":)" +
                           std::to_string(x) + R"(,"y":0,"zoom":1,"w":10,"h":10},"tool":"pen","at":"now","edit":{})";
        if (!composer.empty()) text += R"(,"composer":)" + composer;
        text += "}";
        auto s = from_json<model::Session>(Json::parse(text));
        EXPECT_TRUE(s.ok()) << s.error();
        // An empty root means the fixture's own folder; a test can pass another spelling of it.
        return write_session_at(root.empty() ? t.path() : root, *s);
    }
    // An agent rewriting the composer in the file.
    void agent_puts(const std::string& composer) {
        // Needs a file that an earlier write() made. It goes around write_session_at, so the
        // remembered composer stays what the interface last sent.
        auto v = Json::parse(test::read_file(file));
        v["composer"] = Json::parse(composer);
        test::write_file(file, v.dump());
    }
    // Keeps a missing member (nullopt) apart from one that is present and null.
    std::optional<Json> composer_in_file() {
        auto v = Json::parse(test::read_file(file));
        if (!v.contains("composer")) return std::nullopt;
        return v["composer"];
    }
    double viewport_x() { return Json::parse(test::read_file(file))["viewport"]["x"].get<double>(); }
};

const Json A = Json::parse(R"({"model":"a"})");
const Json B = Json::parse(R"({"model":"b"})");
const Json C = Json::parse(R"({"model":"c"})");

TEST_F(SessionTest, TheFirstWriteOfARootWritesWhatItGets) {
    // The file already holds b, but nothing is remembered for this folder yet, so there is no sign
    // of an agent's change and the incoming a wins.
    test::write_file(file, R"({"viewport":{"x":0,"y":0,"zoom":1,"w":1,"h":1},"composer":{"model":"b"}})");
    ASSERT_TRUE(write(R"({"model":"a"})").ok());
    EXPECT_EQ(composer_in_file(), A);
    // Pins the exact text: the member order, two-space indent, whole numbers written as 0.0, a
    // final newline, and no trace of the empty "edit" object that was sent.
    EXPECT_EQ(test::read_file(file), R"({
  "page": "p2",
  "selection": [
    "a",
    "b"
  ],
  "focused": "a",
  "viewport": {
    "x": 0.0,
    "y": 0.0,
    "zoom": 1.0,
    "w": 10.0,
    "h": 10.0
  },
  "tool": "pen",
  "at": "now",
  "composer": {
    "model": "a"
  }
}
)");
}

TEST_F(SessionTest, AnAgentsComposerSurvivesUntilTheInterfaceSendsAnotherOne) {
    ASSERT_TRUE(write(R"({"model":"a"})", 1).ok());
    agent_puts(R"({"model":"b"})");
    ASSERT_TRUE(write(R"({"model":"a"})", 2).ok());
    EXPECT_EQ(composer_in_file(), B);
    EXPECT_EQ(viewport_x(), 2) << "the view is always written as sent";
    // What is remembered is the a that was sent, not the b that was kept. Otherwise this third a
    // would look like a change and overwrite b.
    ASSERT_TRUE(write(R"({"model":"a"})", 3).ok());
    EXPECT_EQ(composer_in_file(), B);
    ASSERT_TRUE(write(R"({"model":"b"})", 4).ok());
    EXPECT_EQ(composer_in_file(), B);
    ASSERT_TRUE(write(R"({"model":"c"})", 5).ok());
    EXPECT_EQ(composer_in_file(), C);
}

TEST_F(SessionTest, TheInterfacesOwnChangeWins) {
    ASSERT_TRUE(write(R"({"model":"a"})").ok());
    agent_puts(R"({"model":"b"})");
    ASSERT_TRUE(write(R"({"model":"c"})").ok());
    EXPECT_EQ(composer_in_file(), C);
}

TEST_F(SessionTest, AFileWithoutAUsableComposerTakesTheIncomingOne) {
    for (const std::string text : {R"({"viewport":{}})", "not json", "[1,2]"}) {
        // Makes a the remembered composer in each round, so the second write repeats it. That
        // would normally keep the file's composer, but here there is none to keep.
        ASSERT_TRUE(write(R"({"model":"a"})").ok());
        test::write_file(file, text);
        ASSERT_TRUE(write(R"({"model":"a"})").ok());
        EXPECT_EQ(composer_in_file(), A) << text;
    }
}

TEST_F(SessionTest, AnInterfaceThatNeverSendsAComposerKeepsTheAgents) {
    ASSERT_TRUE(write("").ok());
    EXPECT_EQ(composer_in_file(), std::nullopt);
    agent_puts(R"({"model":"b"})");
    // Sending none twice counts as unchanged, so the agent's b stays.
    ASSERT_TRUE(write("").ok());
    EXPECT_EQ(composer_in_file(), B);
    ASSERT_TRUE(write("null").ok());
    EXPECT_EQ(composer_in_file(), B) << "null is sent as none";

    agent_puts("null");
    ASSERT_TRUE(write("").ok());
    ASSERT_TRUE(composer_in_file().has_value());
    EXPECT_TRUE(composer_in_file()->is_null()) << "a null found in the file is written back";
}

TEST_F(SessionTest, OneEntryPerFolderHoweverItIsSpelled) {
    ASSERT_TRUE(write(R"({"model":"a"})", 0, t.str() + "/").ok());
    agent_puts(R"({"model":"b"})");
    // With a separate entry per spelling this would be a first write and would put a back over b.
    ASSERT_TRUE(write(R"({"model":"a"})", 0, t.str() + "/./").ok());
    EXPECT_EQ(composer_in_file(), B);
}

TEST_F(SessionTest, AFailedWriteStillRecordsTheIncomingComposer) {
    fs::create_directories(file);  // a folder where the file goes
    auto r = write(R"({"model":"a"})");
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().starts_with("could not write " + file.string() + ": ")) << r.error();
    // remove() takes an empty folder only, so the failed write must not have left anything inside
    // it.
    fs::remove(file);
    test::write_file(file, R"({"composer":{"model":"b"}})");
    // Since a was remembered despite the failure, this counts as unchanged and b stays. Without
    // that record it would be a first write and a would replace b.
    ASSERT_TRUE(write(R"({"model":"a"})").ok());
    EXPECT_EQ(composer_in_file(), B);
}

}  // namespace
}  // namespace tovrin::canvas
