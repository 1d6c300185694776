/*
 * Covers the steps around a check of changed nodes: stamping node folders by their newest file,
 * picking the names whose stamps moved, finding the checker program, running it on those names,
 * and turning its output into counts and a short prompt. The early tests call these functions
 * directly with files or text made on the spot. The RunCheck tests start a fake checker that
 * records its arguments, folder and process group, so they can verify both what reached it and
 * that its processes are gone afterwards.
 */
#include "runs/check.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "core/json.hpp"
#include "core/text.hpp"
#include "fixture.hpp"

namespace tovrin::runs {
namespace {

using namespace test;

// Sets a file's modification time to `sec` seconds after the epoch.
void stamp(const fs::path& p, long sec) {
    // The first entry is the access time and the second the modification time. With
    // AT_SYMLINK_NOFOLLOW a link would be stamped itself and not its target.
    struct timespec ts[2] = {{sec, 0}, {sec, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), ts, AT_SYMLINK_NOFOLLOW), 0) << p;
}

// The write has to come first, since writing sets the modification time to the present.
void file_at(const fs::path& p, long sec) {
    tovrin::test::write_file(p, "x");
    stamp(p, sec);
}

TEST(NodeStamps, NewestFileWithinThreeLevelsSkippingHiddenAndTemporary) {
    TempDir t;
    fs::path nodes = t / ".tovrin" / "nodes";
    file_at(nodes / "a" / "index.html", 100);
    file_at(nodes / "a" / "assets" / "img" / "x.png", 300);          // third level counts
    file_at(nodes / "a" / "assets" / "img" / "deep" / "y.png", 900); // fourth does not
    // This file and the .tmp one below are newer than the expected 300, so counting either would
    // show in the result.
    file_at(nodes / "a" / ".snapshot.png", 800);
    file_at(nodes / "a" / "index.html.tmp", 700);
    file_at(nodes / "quiet" / ".hidden", 500);
    fs::create_directories(nodes / "quiet" / "empty");
    file_at(nodes / ".trash" / "index.html", 600);
    file_at(nodes / "loose-file", 600);
    fs::create_directories(t / "elsewhere");
    file_at(t / "elsewhere" / "index.html", 50);
    fs::create_directory_symlink(t / "elsewhere", nodes / "linked");

    fs::create_directory_symlink(nodes / "a", nodes / "alias");

    // A link that leads out of the nodes folder is no node; one to a node inside it is.
    Stamps s = node_stamps(t.path());
    // The three are a, alias and quiet. The hidden folder, the loose file and the link to
    // elsewhere give no entry.
    ASSERT_EQ(s.size(), 3u);
    // Stamps are in nanoseconds, so 300 seconds become 300000000000.
    EXPECT_EQ(s["a"], static_cast<Stamp>(300) * 1000000000u);
    EXPECT_EQ(s["alias"], static_cast<Stamp>(300) * 1000000000u);
    // A node folder with nothing that counts keeps its entry, with a stamp of 0.
    EXPECT_EQ(s["quiet"], 0u);
    EXPECT_EQ(s.count("linked"), 0u);
    EXPECT_TRUE(node_stamps(t / "no-project").empty());

    // Nothing is looked at through a nodes folder that is a link.
    TempDir p;
    file_at(p / "outside" / "n" / "index.html", 100);
    fs::create_directories(p / ".tovrin");
    fs::create_directory_symlink(p / "outside", p / ".tovrin" / "nodes");
    EXPECT_TRUE(node_stamps(p.path()).empty());
}

TEST(ChangedNodes, NewestFirstAtMostThree) {
    // e leads with 60 and a follows with 50, up from 10. c and d tie at 40, so the name decides: c
    // takes the third place and d falls to the limit. b has the same stamp on both sides and is
    // left out.
    Stamps before = {{"a", 10}, {"b", 10}, {"gone", 5}, {"older", 30}};
    Stamps now = {{"a", 50}, {"b", 10}, {"c", 40}, {"d", 40}, {"e", 60}, {"f", 20}, {"older", 20}, {"zero", 0}};
    EXPECT_EQ(changed_nodes(before, now), (std::vector<std::string>{"e", "a", "c"}));
    Stamps two = {{"y", 7}, {"x", 7}};
    EXPECT_EQ(changed_nodes({}, two), (std::vector<std::string>{"x", "y"}));
    EXPECT_TRUE(changed_nodes(now, now).empty());
}

TEST(CheckTool, Lookup) {
    TempDir t;
    // Two scripts exist so that the returned path tells which setting was used.
    tovrin::test::write_script(t / "check", "#!/bin/sh\n");
    tovrin::test::write_script(t / "harness" / "core" / "verify" / "check", "#!/bin/sh\n");
    {
        ScopedEnv bin("CHECK_BIN", (t / "check").string());
        ScopedEnv h("TOVRIN_HARNESS", (t / "harness").string());
        auto tool = check_tool(std::nullopt, nullptr);
        ASSERT_TRUE(tool);
        EXPECT_EQ(tool->program, (t / "check").string());
        EXPECT_TRUE(tool->args.empty());
    }
    {
        ScopedEnv bin("CHECK_BIN", "");
        ScopedEnv h("TOVRIN_HARNESS", (t / "harness").string());
        auto tool = check_tool(std::nullopt, nullptr);
        ASSERT_TRUE(tool);
        EXPECT_EQ(tool->program, (t / "harness" / "core" / "verify" / "check").string());
    }
    {
        // A CHECK_BIN that names nothing turns the check off: no fallback.
        ScopedEnv bin("CHECK_BIN", (t / "missing").string());
        ScopedEnv h("TOVRIN_HARNESS", (t / "harness").string());
        EXPECT_FALSE(check_tool(std::nullopt, nullptr));
    }
    {
        // A harness without the script falls through to the orchestrator's checker, which is
        // not beside the test program.
        ScopedEnv bin("CHECK_BIN", std::nullopt);
        // The setting names a file here, so no script path can exist beneath it.
        ScopedEnv h("TOVRIN_HARNESS", (t / "check").string());
        EXPECT_FALSE(check_tool(std::nullopt, nullptr));
    }
}

TEST(ReadResult, TheLastLineThatOpensAnObject) {
    struct Case {
        std::string out;
        // No value means the whole output must be refused.
        std::optional<std::uint32_t> fixes;
        // Both are array lengths when the field is an array: [1,2] gives 2. Without the field,
        // unavailable is 0 and checked is 1; an object in place of the checked array also gives 1.
        std::uint32_t unavailable = 0, checked = 0;
        std::string prompt;
    };
    // The last line starting with a brace decides alone: when it is broken or not ok, an earlier
    // good line is not used instead. fixes must be a whole number that fits 32 bits, so 2.0, -1
    // and 4294967296 (one past the largest) are refused. A count above zero also needs a prompt
    // that is a string.
    std::vector<Case> cases = {
        {"one\ntwo\nthree\n{\"ok\":true,\"fixes\":0}\nbye\n", 0, 0, 1, ""},
        {"{\"ok\":true,\"fixes\":1,\"prompt\":\"p\",\"checked\":[1,2],\"unavailable\":[1]}\r\n", 1, 1, 2, "p"},
        {"{\"ok\":true,\"fixes\":0}\n{not json\n", std::nullopt},
        {"  {\"ok\":true,\"fixes\":0}\n", 0, 0, 1, ""},  // trimmed as a whole first
        {"x\n  {\"ok\":true,\"fixes\":0}\n{\"ok\":false,\"fixes\":0}", std::nullopt},
        {"{\"ok\":\"true\",\"fixes\":0}", std::nullopt},
        {"{\"ok\":true,\"fixes\":2.0,\"prompt\":\"p\"}", std::nullopt},
        {"{\"ok\":true,\"fixes\":-1,\"prompt\":\"p\"}", std::nullopt},
        {"{\"ok\":true,\"fixes\":4294967296,\"prompt\":\"p\"}", std::nullopt},
        {"{\"ok\":true,\"fixes\":2}", std::nullopt},
        {"{\"ok\":true,\"fixes\":2,\"prompt\":7}", std::nullopt},
        {"{\"ok\":true,\"fixes\":0,\"checked\":{}}", 0, 0, 1, ""},
        {"", std::nullopt},
        {"progress only\n", std::nullopt},
    };
    for (const auto& c : cases) {
        auto r = read_result(c.out);
        if (!c.fixes) {
            EXPECT_FALSE(r) << c.out;
            continue;
        }
        ASSERT_TRUE(r) << c.out;
        EXPECT_EQ(r->fixes, *c.fixes);
        EXPECT_EQ(r->unavailable, c.unavailable);
        EXPECT_EQ(r->checked, c.checked);
        EXPECT_EQ(r->prompt, c.prompt);
    }
}

TEST(ClipPrompt, KeepsFourNumberedLinesAndEveryOther) {
    // A numbered line is digits, a dot and a blank at the very start. 1, 2, 10 and 6 fill the four
    // places, so 7 and 8 go. The lines with 4 and 5 don't fit the pattern and pass as plain text
    // without using a place.
    EXPECT_EQ(clip_prompt("head\n1. a\nplain\n2. b\n10. c\n 4. blank first\n5.no blank\n6. d\n7. e\n8. f\ntail\n"),
              "head\n1. a\nplain\n2. b\n10. c\n 4. blank first\n5.no blank\n6. d\ntail");
    EXPECT_EQ(clip_prompt("a\r\nb"), "a\nb");
    EXPECT_EQ(clip_prompt(""), "");
}

struct RunCheck : ::testing::Test, Fixture {
    Tool tool;
    ScopedEnv check_record{"FAKE_CHECK_RECORD", (t / "check.jsonl").string()};
    void SetUp() override {
        fake("check");
        tool = Tool{(bin / "check").string(), {"check", "--tells-only"}, {{"TOVRIN_HARNESS_FILES", "/h"}}};
    }
    // Reads the first record only, so a test that needs the record of a later run removes the file
    // in between. EXPECT is used because ASSERT works only in functions that return void.
    Json call() const {
        Json c;
        EXPECT_TRUE(first_line(t / "check.jsonl", c));
        return c;
    }
};

TEST_F(RunCheck, CommandLineFolderAndEnvironment) {
    ScopedEnv mode("FAKE_CHECK_MODE", "fixes");
    auto out = run_check(tool, project.string(), {"a", "-rf", "b"}, [] { return false; });
    ASSERT_TRUE(out);
    EXPECT_EQ(out->fixes, 1u);
    EXPECT_EQ(out->checked, 2u);
    EXPECT_EQ(out->prompt, "Fix the house tells:\n1. glow blob\n2. uniform cards\n3. one\n4. two");
    Json c = call();
    // The name -rf is dropped, as the checker could take it for an option. The tool's own
    // arguments come first, then the folder, then the remaining names.
    EXPECT_EQ(c["argv"], Json::array({"check", "--tells-only", project.string(), "a", "b"}));
    EXPECT_EQ(c["cwd"], project.string());
    EXPECT_EQ(c["harness"], "/h");
    // With no names at all, or none left once those with a leading dash are dropped, there is no
    // outcome.
    EXPECT_FALSE(run_check(tool, project.string(), {}, [] { return false; }));
    EXPECT_FALSE(run_check(tool, project.string(), {"--all"}, [] { return false; }));
}

TEST_F(RunCheck, GarbageGivesNoOutcome) {
    ScopedEnv mode("FAKE_CHECK_MODE", "garbage");
    EXPECT_FALSE(run_check(tool, project.string(), {"a"}, [] { return false; }));
}

TEST_F(RunCheck, ALeftoverChildHoldingTheOutputDoesNotHoldTheResult) {
    ScopedEnv mode("FAKE_CHECK_MODE", "linger");
    auto out = run_check(tool, project.string(), {"a"}, [] { return false; });
    ASSERT_TRUE(out);
    EXPECT_EQ(out->fixes, 0u);
    // The result may arrive while the leftover process still lives, so the end of its group is
    // polled for.
    int group = call()["pgid"];
    EXPECT_TRUE(tovrin::test::eventually([&] { return tovrin::test::group_gone(group); }, 10s));
}

TEST_F(RunCheck, LimitAndCancelKillTheWholeGroup) {
    ScopedEnv mode("FAKE_CHECK_MODE", "hang");
    // The cancel callback keeps answering false, so the 4 second limit is what ends this run.
    EXPECT_FALSE(run_check(tool, project.string(), {"a"}, [] { return false; }, 4s));
    // Shows that the checker had really started before the limit struck.
    ASSERT_TRUE(fs::exists(t / "check.jsonl"));
    int group = call()["pgid"];
    EXPECT_TRUE(tovrin::test::eventually([&] { return tovrin::test::group_gone(group); }, 10s));

    fs::remove(t / "check.jsonl");
    // Cancels only once the record ends in a newline, so that the process group can be read from a
    // complete line. The error_code overload gives false for a missing file where the other could
    // throw.
    auto started = [&] {
        std::error_code ec;
        return fs::exists(t / "check.jsonl", ec) && ends_with(tovrin::test::read_file(t / "check.jsonl"), "\n");
    };
    EXPECT_FALSE(run_check(tool, project.string(), {"a"}, started));
    group = call()["pgid"];
    EXPECT_TRUE(tovrin::test::eventually([&] { return tovrin::test::group_gone(group); }, 10s));
}

}  // namespace
}  // namespace tovrin::runs
