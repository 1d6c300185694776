#include "agents/usage.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "agents_support.hpp"

namespace tovrin::agents {
namespace {

namespace fs = std::filesystem;

using test_world::AgentWorld;
using tovrin::test::read_file;
using tovrin::test::ScopedEnv;
using tovrin::test::write_file;

TEST(Usage, WriteStoresTheTextUnchangedAndReadGivesItBack) {
    AgentWorld w;
    ASSERT_TRUE(write_usage("{}"));
    EXPECT_EQ(read_file(w.home / ".tovrin" / "usage.json"), "{}");
    const std::string spaced = "{ \"version\": 1,\n  \"claude\": {\"b\": 2, \"a\": 1} }";
    ASSERT_TRUE(write_usage(spaced));
    EXPECT_EQ(read_file(w.home / ".tovrin" / "usage.json"), spaced);
    EXPECT_FALSE(fs::exists(w.home / ".tovrin" / "usage.json.tmp"));
    auto back = read_usage();
    ASSERT_TRUE(back);
    EXPECT_EQ(dump_compact(*back), R"({"version":1,"claude":{"b":2,"a":1}})");
}

TEST(Usage, TextThatIsNotJsonChangesNothing) {
    AgentWorld w;
    ASSERT_TRUE(write_usage("[1]"));
    auto r = write_usage("{\"a\":");
    ASSERT_FALSE(r);
    EXPECT_TRUE(starts_with(r.error(), "usage is not JSON: ")) << r.error();
    EXPECT_GT(r.error().size(), std::string("usage is not JSON: ").size());
    EXPECT_EQ(read_file(w.home / ".tovrin" / "usage.json"), "[1]");
}

TEST(Usage, FolderFromTovrinHomeAndReadOverride) {
    AgentWorld w;
    {
        ScopedEnv th("TOVRIN_HOME", (w.t / "th").string());
        ASSERT_TRUE(write_usage("{\"n\":1}"));
        EXPECT_EQ(read_file(w.t / "th" / "usage.json"), "{\"n\":1}");
        EXPECT_EQ(marker_path(), w.t / "th" / "providers-active");
    }
    {
        ScopedEnv th("TOVRIN_HOME", "");
        ASSERT_TRUE(write_usage("{\"n\":2}"));
        EXPECT_EQ(read_file(w.home / ".tovrin" / "usage.json"), "{\"n\":2}");
    }
    write_file(w.t / "other.json", "{\"other\":true}");
    ScopedEnv over("TOVRIN_USAGE_FILE", (w.t / "other.json").string());
    ASSERT_TRUE(write_usage("{\"n\":3}"));
    EXPECT_EQ(dump_compact(*read_usage()), "{\"other\":true}");
    EXPECT_EQ(read_file(w.home / ".tovrin" / "usage.json"), "{\"n\":3}");
}

TEST(Usage, ReadAnswersNullForAnyFileProblem) {
    AgentWorld w;
    EXPECT_EQ(dump_compact(*read_usage()), "null");
    write_file(w.home / ".tovrin" / "usage.json", "not json");
    EXPECT_EQ(dump_compact(*read_usage()), "null");
    write_file(w.home / ".tovrin" / "usage.json", "\"\xff\"");
    EXPECT_EQ(dump_compact(*read_usage()), "null");
}

TEST(Usage, NoHomeFolder) {
    AgentWorld w;
    ScopedEnv home("HOME", std::nullopt);
    ScopedEnv profile("USERPROFILE", std::nullopt);
    EXPECT_EQ(usage_path(), std::nullopt);
    EXPECT_EQ(marker_path(), std::nullopt);
    EXPECT_EQ(read_usage().error(), "no home folder");
    EXPECT_EQ(write_usage("{}").error(), "no home folder");
    ScopedEnv profile_set("USERPROFILE", (w.t / "profile").string());
    EXPECT_EQ(usage_path(), w.t / "profile" / ".tovrin" / "usage.json");
}

TEST(Usage, ConcurrentWritesEachLandWhole) {
    AgentWorld w;
    std::vector<std::string> docs;
    for (int i = 0; i < 8; ++i) docs.push_back("{\"writer\":" + std::to_string(i) + ",\"pad\":\"" + std::string(20000, 'x') + "\"}");
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] {
            for (int k = 0; k < 20; ++k)
                if (!write_usage(docs[static_cast<std::size_t>(i)])) ++failures;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
    std::string final_doc = read_file(w.home / ".tovrin" / "usage.json");
    EXPECT_NE(std::find(docs.begin(), docs.end(), final_doc), docs.end());
}

TEST(UsageRaw, PassesClaudesOutputThroughOnlyOnSuccess) {
    AgentWorld w;
    EXPECT_EQ(agent_usage_raw(), std::nullopt);
    EXPECT_TRUE(w.calls().empty());

    w.install("claude");
    EXPECT_EQ(agent_usage_raw(),
              "{\"type\":\"system\",\"subtype\":\"init\"}\n"
              "{\"type\":\"result\",\"result\":\"Current session: 12% used\"}\na warning on stderr\n");
    auto calls = w.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(starts_with(calls[0], "claude|-p /usage --output-format stream-json --verbose|" +
                                          fs::temp_directory_path().string() + "|"))
        << calls[0];

    ScopedEnv fails("FAKE_USAGE_EXIT", "1");
    EXPECT_EQ(agent_usage_raw(), std::nullopt);
}

}  // namespace
}  // namespace tovrin::agents
