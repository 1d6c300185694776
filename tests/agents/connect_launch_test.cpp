/*
 * Checks the launch description built into the program: that its text equals the kit's
 * launch.json, and that the values read from it are the expected packages and versions. The second
 * test feeds short JSON texts to the two readers, read_connect_spec for the server members and
 * read_launch_file for the browser section. Each reader ignores what belongs to the other, and
 * both refuse malformed input.
 */
#include <gtest/gtest.h>

#include "agents/launch.hpp"
#include "support/support.hpp"

namespace tovrin::agents {
namespace {

TEST(LaunchFile, EmbeddedTextIsTheKitsFile) {
    const auto on_disk = test::read_file(std::filesystem::path(TOVRIN_TEST_DATA) / ".." / ".." / "kit" / "plugin" / "launch.json");
    EXPECT_EQ(launch_text(), on_disk);
    // The byte count fails even when the kit's file and the built-in text change together, so an
    // edit to launch.json has to be matched here.
    EXPECT_EQ(launch_text().size(), 429u);

    ConnectSpec s = spec();
    EXPECT_EQ(s.package, "tovrincli");
    EXPECT_EQ(s.version, "0.2.0");
    EXPECT_EQ(s.subcommand, std::vector<std::string>{"mcp"});
    EXPECT_EQ(s.direct_name, "tovrin-studio");

    BrowserSpec b = launch_file().browser;
    EXPECT_EQ(b.server, "tovrin-browser");
    EXPECT_EQ(b.package, "chrome-devtools-mcp");
    EXPECT_EQ(b.version, "1.12.0");
    EXPECT_EQ(b.viewport, "1440x900");
    EXPECT_EQ(b.installer.package, "@puppeteer/browsers");
    EXPECT_EQ(b.installer.version, "3.2.6");
    EXPECT_EQ(b.chrome.build_id, "156.0.8078.80");
    EXPECT_EQ(b.chrome.approx_mb, 400u);
}

// A browser section with every member, for the readers below.
#define BROWSER                                                                                         \
    R"("browser":{"server":"s","package":"p","version":"v","viewport":"1x1",)"                          \
    R"("installer":{"package":"i","version":"1"},"chrome":{"buildId":"9","approxMb":7}})"

TEST(LaunchFile, ReadersTakeTheirMembersOnly) {
    // BROWSER is a run of string literals that the compiler joins to its neighbours. It closes the
    // chrome and browser objects but not the outer one, hence the "}" after it. The unknown member
    // "more" must not disturb either reader.
    const char* extra = R"({"package":"a","version":"1","subcommand":["mcp","x"],"directName":"d","more":[1],)" BROWSER "}";
    auto s = read_connect_spec(extra);
    ASSERT_TRUE(s) << s.error();
    EXPECT_EQ(s->subcommand, (std::vector<std::string>{"mcp", "x"}));
    auto f = read_launch_file(extra);
    ASSERT_TRUE(f) << f.error();
    EXPECT_EQ(f->browser.chrome.approx_mb, 7u);

    // One text, two verdicts: without directName the server reader names the missing field, while
    // the browser reader never needs it.
    const char* no_name = R"({"package":"a","version":"1","subcommand":[],)" BROWSER "}";
    auto missing = read_connect_spec(no_name);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "missing field `directName`");
    EXPECT_TRUE(read_launch_file(no_name));

    // Refused in turn: a repeated member, a number where text belongs, a browser section with
    // members missing, a second browser section, an array, and a text that breaks off.
    EXPECT_FALSE(read_connect_spec(R"({"package":"a","package":"b","version":"1","subcommand":[],"directName":"d"})"));
    EXPECT_FALSE(read_connect_spec(R"({"package":1,"version":"1","subcommand":[],"directName":"d"})"));
    EXPECT_FALSE(read_launch_file(R"({"browser":{"server":"s"}})"));
    EXPECT_FALSE(read_launch_file("{" BROWSER R"(,"browser":{}})"));
    EXPECT_FALSE(read_launch_file("[]"));
    EXPECT_FALSE(read_launch_file("{"));
}
#undef BROWSER

}  // namespace
}  // namespace tovrin::agents
