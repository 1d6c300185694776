/*
 * Exercises the checks that text must pass before it is used as a node id, a branch name, a
 * project folder or a file path inside a folder. Tables pair each input with acceptance or the
 * exact error message, so a change of wording fails here as well. The folder tests build real
 * directories and symbolic links, because the outcome depends on where links lead and not just on
 * the spelling of the path.
 */
#include <gtest/gtest.h>

#include "core/paths.hpp"
#include "core/text.hpp"
#include "support/support.hpp"

namespace tovrin {
namespace {

using test::TempDir;

TEST(ValidateId, AcceptsAndRefuses) {
    // Length is accepted up to 80 and refused from 81. A letter outside ASCII is refused even
    // though it is a letter.
    struct Case {
        std::string id;
        bool ok;
    } cases[] = {
        {"-", true},          {"_", true},           {"a", true},
        {std::string(80, 'x'), true},                {"node-1_B", true},
        {"", false},          {std::string(81, 'x'), false},
        {"a.b", false},       {"a b", false},        {"a/b", false},
        {"é", false},
    };
    for (const auto& c : cases) {
        auto r = validate_id(c.id);
        EXPECT_EQ(r.ok(), c.ok) << c.id;
        if (!c.ok) {
            EXPECT_EQ(r.error(), "not a valid node id: " + quote_debug(c.id));
        }
    }
}

TEST(ValidateId, QuotesLikeAStringLiteral) {
    // Every id here is invalid, so error() can be read without a check. The expected text is
    // written out by hand instead of calling quote_debug, which pins the escaping itself. The
    // explicit length of 3 keeps the bytes after the NUL, where a plain literal would end at "a".
    struct Case {
        std::string id, shown;
    } cases[] = {
        {"a\"b", "\"a\\\"b\""},   {"a\\b", "\"a\\\\b\""},  {"\t\r\n", "\"\\t\\r\\n\""},
        {std::string("a\0b", 3), "\"a\\0b\""},              {"\x1b", "\"\\u{1b}\""},
        {"é", "\"é\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(validate_id(c.id).error(), "not a valid node id: " + c.shown);
}

TEST(ValidateBranch, AcceptsAndRefuses) {
    // The ".lock" ending is refused at the end of the whole name, so "x.lock/y" passes while
    // "x.lock" doesn't. The rule is stricter than git's, which allows "a@b".
    struct Case {
        std::string name;
        bool ok;
    } cases[] = {
        {"main", true},       {"feature/login", true}, {"release_1.0", true}, {"x.lock/y", true},
        {std::string(200, 'b'), true},
        {".hidden", false},   {"-x", false},           {"/x", false},         {"x.", false},
        {"x/", false},        {"x.lock", false},       {"a..b", false},       {"a//b", false},
        {"a b", false},       {"a~b", false},          {"a@b", false},        {"a@{b", false},
        {"", false},          {std::string(201, 'b'), false},
    };
    for (const auto& c : cases) {
        auto r = validate_branch(c.name);
        EXPECT_EQ(r.ok(), c.ok) << c.name;
        if (!c.ok) {
            EXPECT_EQ(r.error(), "not a valid branch name: " + quote_debug(c.name));
        }
    }
}

TEST(ProjectRoot, ChecksAndKeepsTheTextAsReceived) {
    TempDir t;
    test::write_file(t / "file", "x");
    fs::create_directory(t / "dir");
    fs::create_directory_symlink(t / "dir", t / "link");

    EXPECT_EQ(project_root("rel/path").error(), "the project path is not absolute: rel/path");
    EXPECT_EQ(project_root("").error(), "the project path is not absolute: ");
    EXPECT_EQ(project_root((t / "file").string()).error(), "not a folder: " + (t / "file").string());
    EXPECT_EQ(project_root((t / "none").string()).error(), "not a folder: " + (t / "none").string());
    // The system would stop at the NUL and find the existing temporary folder, so the path has to
    // be refused before it is looked up.
    const std::string with_nul = t.str() + std::string("\0/x", 3);
    EXPECT_EQ(project_root(with_nul).error(), "not a folder: " + with_nul) << "a NUL byte cuts the path short";
    // The link is returned as given, not replaced by the folder it points to.
    EXPECT_EQ(project_root((t / "link").string()).value(), t / "link");
    std::string slash = (t / "dir").string() + "/";
    EXPECT_EQ(project_root(slash).value().string(), slash);
}

TEST(SafeJoin, RefusesLeavingTheFolder) {
    TempDir t;
    fs::path base = t / "base";
    fs::create_directories(base / "inner");
    fs::create_directories(t / "outside");
    // Its path begins with the same characters as base, so comparing plain text prefixes would
    // wrongly count it as inside.
    fs::create_directories(t / "base-sibling");
    fs::create_directory_symlink(t / "outside", base / "out");
    fs::create_directory_symlink(base / "inner", base / "in");
    fs::create_directory_symlink(t / "base-sibling", base / "sib");
    // The target doesn't exist yet, but writing through the link would create it outside base.
    fs::create_symlink(t / "outside" / "missing", base / "dangling");

    struct Case {
        std::string rel;
        // "a/../b" is refused although it would end up inside base, while "./a//b/" is tidied to
        // "a/b". Parts that don't exist yet, as in "inner/deep/new/file", are accepted so that new
        // files can be created.
        std::string expect;  // "=path" for a joined path, else the message
    } cases[] = {
        {"", "the path names no file"},
        {".", "the path names no file"},
        {"./a//b/", "=a/b"},
        {"a/../b", "the path leaves its folder: a/../b"},
        {"/etc/x", "the path leaves its folder: /etc/x"},
        {"..", "the path leaves its folder: .."},
        {"out/x", "the path resolves outside its folder: out/x"},
        {"out", "the path resolves outside its folder: out"},
        {"sib/new.txt", "the path resolves outside its folder: sib/new.txt"},
        {"dangling", "the path resolves outside its folder: dangling"},
        {"in/x.html", "=in/x.html"},
        {"inner/deep/new/file", "=inner/deep/new/file"},
        // The system would stop at the NUL byte and write "index.html".
        {std::string("index.html\0.png", 15), R"(the path holds a NUL byte: "index.html\0.png")"},
        {std::string("\0", 1), R"(the path holds a NUL byte: "\0")"},
    };
    for (const auto& c : cases) {
        auto r = safe_join(base, c.rel);
        if (c.expect[0] == '=') {
            ASSERT_TRUE(r.ok()) << c.rel << ": " << r.error();
            // The joined path keeps the link as written: "in/x.html" stays so and doesn't become
            // "inner/x.html".
            EXPECT_EQ(r.value(), base / c.expect.substr(1)) << c.rel;
        } else {
            ASSERT_FALSE(r.ok()) << c.rel;
            EXPECT_EQ(r.error(), c.expect);
        }
    }
}

TEST(SafeJoin, MissingBaseSkipsTheResolutionTest) {
    TempDir t;
    // With no base folder on disk there are no links to follow, so the joined path is returned
    // instead of an error.
    EXPECT_EQ(safe_join(t / "nope", "a.txt").value(), t / "nope" / "a.txt");
}

}  // namespace
}  // namespace tovrin
