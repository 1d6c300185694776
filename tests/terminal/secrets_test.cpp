// Keys in the environment a terminal's programs get never show: not in its "data" events, its
// log, its replay, nor any file of the project.
#include <gtest/gtest.h>

#include "fixture.hpp"

namespace tovrin::terminal::test {
namespace {

const std::string PRINTENV = std::string(TOVRIN_FAKES_DIR) + "/terminal/printenv";

TEST_F(HostTest, AKeyInTheEnvironmentShowsInNoEventLogOrFile) {
    // Shaped like no vendor's key, so only knowing the value can hide it.
    const std::string key = "env-only-0123456789-Q7vXw2LpR9tYzK4mN8bC1dF6gH3jS5aE0uI";
    const std::string first = key.substr(0, key.size() / 2), second = key.substr(key.size() / 2);
    HostConfig c = config();
    c.env->emplace_back("OPENAI_API_KEY", key);
    host_.emplace(make_host(std::move(c)));

    TerminalInfo info = open_command(PRINTENV);
    ASSERT_TRUE(wait_ended(info.id));
    const std::string shown = output_of(info.id);
    ASSERT_NE(shown.find("printenv-done"), std::string::npos) << shown;
    // The whole value and both halves of the split one are hidden, the rest is there.
    EXPECT_NE(shown.find("OPENAI_API_KEY=[key hidden]"), std::string::npos) << shown;
    EXPECT_NE(shown.find("LANG=C.UTF-8"), std::string::npos) << shown;

    auto replay = host().replay(root, info.id, 1 << 20);
    ASSERT_TRUE(replay) << replay.error();
    std::vector<std::pair<std::string, std::string>> seen = {{"events", shown}, {"replay", replay->data}};
    for (auto& e : sink.events()) seen.emplace_back("event " + e.name, dump_compact(e.payload));
    for (const auto& f : fs::recursive_directory_iterator(dir.path()))
        if (f.is_regular_file()) seen.emplace_back(f.path().string(), tovrin::test::read_file(f.path()));
    for (const auto& [where, text] : seen) {
        EXPECT_EQ(text.find(first), std::string::npos) << where;
        EXPECT_EQ(text.find(second), std::string::npos) << where;
    }
}

}  // namespace
}  // namespace tovrin::terminal::test
