// The application context's permission table and the embedded file table (here the test page,
// compressed by the same build step as the interface), and the interface file answers.
#include <gtest/gtest.h>

#include "app/command.hpp"
#include "app/context.hpp"
#include "platform/secret.hpp"
#include "platform/served.hpp"
#include "support/support.hpp"

namespace tovrin::test {
namespace {

// The folder is found beside the fakes directory, so the test reads the same source files whatever
// its working directory is.
fs::path page_folder() { return fs::path(TOVRIN_FAKES_DIR).parent_path() / "platform" / "page"; }

TEST(EmbeddedFiles, HoldEveryFileOfTheFolderByAbsolutePathAndDecompressToItsBytes) {
    const auto& table = context::interface_files();
    std::vector<std::string> on_disk;
    for (auto& e : fs::recursive_directory_iterator(page_folder()))
        if (e.is_regular_file()) on_disk.push_back("/" + fs::relative(e.path(), page_folder()).generic_string());
    std::sort(on_disk.begin(), on_disk.end());
    auto paths = table.paths();
    // Only the disk listing was sorted, so this also requires the table to give its paths in byte
    // order already. Being an ASSERT, it keeps the loop below from running on lists that differ.
    ASSERT_EQ(std::vector<std::string>(paths.begin(), paths.end()), on_disk);
    std::uint64_t raw = 0;
    for (const auto& p : on_disk) {
        auto bytes = table.lookup(p);
        ASSERT_TRUE(bytes) << p;
        // The leading slash has to go: joining a folder with an absolute path yields the absolute
        // path alone, and the read would miss the folder.
        EXPECT_EQ(*bytes, read_file(page_folder() / p.substr(1))) << p;
        raw += bytes->size();
    }
    EXPECT_EQ(table.raw_bytes(), raw);
    EXPECT_LT(table.compressed_bytes(), raw);
}

// The table does no clean-up of its own: case, doubled slashes, dot segments and query strings all
// make a different key. Even `/` finds nothing here; turning it into the index page is left to
// `serve_interface_file`, tested next.
TEST(EmbeddedFiles, LookupMatchesThePathExactly) {
    const auto& table = context::interface_files();
    ASSERT_TRUE(table.contains("/index.html"));
    for (const char* p : {"index.html", "/INDEX.HTML", "/index.html/", "//index.html", "/./index.html", "/",
                          "", "/index.htm", "/index.html?x=1"})
        EXPECT_FALSE(table.lookup(p)) << p;
}

// Percent escapes are decoded before the lookup, so `%69` becomes `i` and finds the index page. A
// cut-off escape at the end and a path with `..` in it give the plain 404 rather than being
// repaired.
TEST(InterfaceFiles, AnswerFilesWithTheirTypeAndMissingOnesWith404) {
    platform::FileLookup lookup = [](std::string_view p) { return context::interface_files().lookup(p); };
    struct Case {
        const char* path;
        int status;
        const char* type;
    } cases[] = {
        {"/", 200, "text/html; charset=utf-8"},
        {"/index.html", 200, "text/html; charset=utf-8"},
        {"/%69ndex.html", 200, "text/html; charset=utf-8"},
        {"/test.js", 200, "text/javascript; charset=utf-8"},
        {"/missing.css", 404, "text/plain; charset=utf-8"},
        {"/index.html%", 404, "text/plain; charset=utf-8"},
        {"/assets/../index.html", 404, "text/plain; charset=utf-8"},
    };
    for (const auto& c : cases) {
        auto s = platform::serve_interface_file(lookup, c.path);
        EXPECT_EQ(s.status, c.status) << c.path;
        // The next check reads `headers[0]`, so an empty list must stop the test first. The
        // content type is expected in that first place.
        ASSERT_FALSE(s.headers.empty());
        EXPECT_EQ(s.headers[0], (std::pair<std::string, std::string>{"Content-Type", c.type})) << c.path;
        if (c.status == 404) {
            EXPECT_EQ(s.body, "not found");
        }
    }
}

TEST(Permissions, WindowMainMayInvokeEveryCommandFromTheApplicationsOwnPagesOnly) {
    auto ctx = context::build_on_own_thread();
    ASSERT_TRUE(ctx) << ctx.error();
    const auto& perms = ctx->permissions;
    // The count is fixed on purpose: adding or removing a command must be matched here and in the
    // total at the end, which adds the four plugin operations to make 75.
    ASSERT_EQ(app::command_table().size(), 71u);
    for (const auto& def : app::command_table()) {
        EXPECT_TRUE(perms.allows("main", true, def.name)) << def.name;
        EXPECT_FALSE(perms.allows("main", false, def.name)) << def.name << " from a foreign page";
        EXPECT_FALSE(perms.allows("other", true, def.name)) << def.name << " from another window";
    }
    for (auto op : {context::kNotificationGranted, context::kNotificationRequest, context::kNotificationNotify,
                    context::kWindowIsFullscreen})
        EXPECT_TRUE(perms.allows("main", true, op)) << op;
    // Names are compared whole and by exact case, so a changed capital, a trailing space or a
    // longer ending is refused even from the main window's own page.
    for (const char* op : {"Canvas", "canvas ", "open", "plugin:dialog|open", "plugin:opener|open_url", "",
                           "notification|notify_all"})
        EXPECT_FALSE(perms.allows("main", true, op)) << op;
    EXPECT_EQ(perms.ops().size(), 71u + 4u);
}

TEST(Secrets, AreFreshEachTimeAndCompareWhole) {
    auto a = platform::random_secret(), b = platform::random_secret();
    EXPECT_NE(a, b);
    // 24 bytes are 192 bits, and at 6 bits a character that makes 32 characters with no padding.
    EXPECT_EQ(a.size(), 32u);  // 24 bytes in URL-safe Base64
    EXPECT_TRUE(platform::same_secret(a, a));
    EXPECT_FALSE(platform::same_secret(a, b));
    // A prefix, an extension and the empty string must all fail, so a comparison that stopped at
    // the shorter length would be caught here.
    EXPECT_FALSE(platform::same_secret(a, a.substr(0, 31)));
    EXPECT_FALSE(platform::same_secret(a, a + "x"));
    EXPECT_FALSE(platform::same_secret(a, ""));
}

}  // namespace
}  // namespace tovrin::test
