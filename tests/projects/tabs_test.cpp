/*
 * Runs the tabs file functions against files on disk, with environment variables deciding where
 * the file lives. The tests pin those variables through ScopedEnv before the first call, because
 * the path depends on them. What write_tabs saves is compared byte for byte and then read back, so
 * both the layout and the value are fixed. Content that can't be parsed comes back as a null value
 * in a successful result; the error is for a path that can't be found.
 */
#include "projects/tabs.hpp"

#include <gtest/gtest.h>

#include "support/support.hpp"

namespace tovrin::projects {
namespace {

using test::read_file;
using test::ScopedEnv;
using test::TempDir;
using test::write_file;

TEST(TabsFile, ComesFromTheSettingOrTheHomeFolder) {
    struct Case {
        std::optional<std::string> setting, home, profile;
        std::string expect;
    } cases[] = {
        {"/t/tabs.json", "/h", std::nullopt, "/t/tabs.json"},
        {"rel/tabs.json", "/h", std::nullopt, "rel/tabs.json"},
        {"", "/h", std::nullopt, "/h/.tovrin/tabs.json"},
        {std::string("/t/\xff"), "/h", std::nullopt, "/h/.tovrin/tabs.json"},
        {std::nullopt, std::nullopt, "/u", "/u/.tovrin/tabs.json"},
        {std::nullopt, std::nullopt, std::nullopt, "error: no home folder"},
    };
    for (const auto& c : cases) {
        // All three variables are pinned for each case, so nothing set on the machine running the
        // tests can decide the path.
        ScopedEnv s("TOVRIN_TABS_FILE", c.setting), h("HOME", c.home), u("USERPROFILE", c.profile);
        auto r = tabs_file();
        EXPECT_EQ(r ? r->string() : "error: " + r.error(), c.expect);
    }
}

TEST(Tabs, KeepTheValueTheInterfaceSent) {
    TempDir t;
    ScopedEnv home("HOME", t.str()), setting("TOVRIN_TABS_FILE", std::nullopt);
    auto first = read_tabs();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->is_null());

    ASSERT_TRUE(write_tabs(Json::parse(R"({"tabs":[{"root":"/p","view":"canvas"}],"active":0,"at":5})")));
    // The keys were sent as tabs, active, at and are stored sorted by name.
    EXPECT_EQ(read_file(t / ".tovrin" / "tabs.json"),
              "{\n  \"active\": 0,\n  \"at\": 5,\n  \"tabs\": [\n    {\n      \"root\": \"/p\",\n"
              "      \"view\": \"canvas\"\n    }\n  ]\n}\n");
    EXPECT_EQ(dump_compact(*read_tabs()), R"({"active":0,"at":5,"tabs":[{"root":"/p","view":"canvas"}]})");

    ASSERT_TRUE(write_tabs(Json(nullptr)));
    EXPECT_EQ(read_file(t / ".tovrin" / "tabs.json"), "null\n");
    EXPECT_TRUE(read_tabs()->is_null());

    // The second text is a properly quoted JSON string, but its byte 0xff is not valid UTF-8.
    for (std::string bad : std::vector<std::string>{"{not json", std::string("\"\xff\"")}) {
        write_file(t / ".tovrin" / "tabs.json", bad);
        auto r = read_tabs();
        ASSERT_TRUE(r);
        EXPECT_TRUE(r->is_null()) << bad;
    }
}

TEST(Tabs, WriteCreatesTheFoldersOfTheSetting) {
    TempDir t;
    ScopedEnv setting("TOVRIN_TABS_FILE", (t / "a" / "b" / "tabs.json").string());
    ASSERT_TRUE(write_tabs(Json::array({1, 2})));
    EXPECT_EQ(read_file(t / "a" / "b" / "tabs.json"), "[\n  1,\n  2\n]\n");
}

TEST(Tabs, WithoutAHomeFolderBothFail) {
    ScopedEnv s("TOVRIN_TABS_FILE", std::nullopt), h("HOME", std::nullopt), u("USERPROFILE", std::nullopt);
    EXPECT_EQ(read_tabs().error(), "no home folder");
    EXPECT_EQ(write_tabs(Json::object()).error(), "no home folder");
}

}  // namespace
}  // namespace tovrin::projects
