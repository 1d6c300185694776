#include "agents/kit.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "agents/connect.hpp"
#include "connect_world.hpp"
#include "core/paths.hpp"

namespace tovrin::agents {
namespace {

using connect_test::fixture_kit;
using test::read_file;
using test::ScopedEnv;
using test::TempDir;
using test::write_file;

const Launch kLaunch{"npx", {"-y", "tovrincli@0.2.0", "mcp", "--root", "."}};

// A copy of the fixture kit that a test may change.
fs::path kit_copy(const TempDir& t) {
    fs::path kit = t / "kit";
    fs::copy(fixture_kit(), kit, fs::copy_options::recursive);
    return kit;
}

std::string stamp(const fs::path& kit) { return "0.1.0+" + content_hash(kit); }

TEST(KitHash, VersionStampsFollowSkillsAndCommands) {
    TempDir t;
    fs::path kit = kit_copy(t);
    EXPECT_EQ(stamp(kit), "0.1.0+42315470");  // skills a/SKILL.md "abc", commands x.md empty
    fs::remove(kit / "harness" / "commands" / "x.md");
    EXPECT_EQ(stamp(kit), "0.1.0+47405fe8");
    fs::remove_all(kit / "harness" / "skills" / "a");
    EXPECT_EQ(stamp(kit), "0.1.0+cbf29ce4");  // no files: the offset basis
    EXPECT_EQ(stamp(t / "no kit"), "0.1.0+cbf29ce4");
}

TEST(KitHash, WhatChangesTheStamp) {
    TempDir t;
    fs::path kit = kit_copy(t);
    const std::string base = content_hash(kit);
    auto changes = [&](const std::function<void()>& edit, const std::function<void()>& undo) {
        edit();
        std::string h = content_hash(kit);
        undo();
        EXPECT_EQ(content_hash(kit), base);
        return h != base;
    };
    const fs::path skill = kit / "harness" / "skills" / "a" / "SKILL.md";
    const fs::path manifest = kit / "plugin" / "marketplace" / "plugins" / "tovrin" / ".claude-plugin" / "plugin.json";
    EXPECT_TRUE(changes([&] { write_file(skill, "abd"); }, [&] { write_file(skill, "abc"); }));
    EXPECT_TRUE(changes([&] { fs::rename(skill, skill.parent_path() / "SKILL.txt"); },
                        [&] { fs::rename(skill.parent_path() / "SKILL.txt", skill); }));
    EXPECT_TRUE(changes([&] { write_file(kit / "harness" / "skills" / "empty.md", ""); },
                        [&] { fs::remove(kit / "harness" / "skills" / "empty.md"); }));
    const std::string before = read_file(manifest);
    EXPECT_FALSE(changes([&] { write_file(manifest, "{}"); }, [&] { write_file(manifest, before); }));

    // Paths sort by component: a/b before a-b, though "-" is a smaller byte than "/".
    TempDir u;
    write_file(u / "harness" / "skills" / "a" / "b", "1");
    write_file(u / "harness" / "skills" / "a-b", "2");
    std::vector<fs::path> files;
    files_under(u / "harness" / "skills", files);
    std::sort(files.begin(), files.end());
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].filename(), "b");
}

TEST(KitMaterialise, BuildsThePluginFolder) {
    TempDir t;
    const fs::path target = t / "home" / ".tovrin" / "agent-plugin";
    auto r = materialise(fixture_kit(), target, kLaunch, std::nullopt);
    ASSERT_TRUE(r) << r.error();
    const fs::path plugin = target / "plugins" / "tovrin";
    EXPECT_EQ(*r, plugin);

    EXPECT_EQ(read_file(target / ".claude-plugin" / "marketplace.json"),
              read_file(fixture_kit() / "plugin" / "marketplace" / ".claude-plugin" / "marketplace.json"));
    EXPECT_EQ(read_file(plugin / "skills" / "a" / "SKILL.md"), "abc");
    EXPECT_EQ(read_file(plugin / "commands" / "x.md"), "");
    EXPECT_EQ(read_file(target / "gemini-skills" / "tovrin-a" / "SKILL.md"), "abc\n");
    // Members sorted, version replaced, the rest kept.
    EXPECT_EQ(read_file(plugin / ".claude-plugin" / "plugin.json"),
              "{\n  \"description\": \"Design skills for canvas nodes\",\n  \"name\": \"tovrin\",\n  \"version\": "
              "\"0.1.0+42315470\"\n}\n");
    auto codex = parse_json(read_file(plugin / ".codex-plugin" / "plugin.json"));
    ASSERT_TRUE(codex);
    EXPECT_EQ((*codex)["version"], "0.1.0+42315470");
    EXPECT_EQ((*codex)["skills"], "./skills/");
    EXPECT_EQ(read_file(plugin / ".mcp.json"),
              "{\n  \"mcpServers\": {\n    \"tovrin-studio\": {\n      \"args\": [\n        \"-y\",\n        "
              "\"tovrincli@0.2.0\",\n        \"mcp\",\n        \"--root\",\n        \".\"\n      ],\n      "
              "\"command\": \"npx\"\n    }\n  }\n}\n");

    // With the browser entry both servers go in.
    BrowserEntry b{"npx", {"-y"}, {{"CHROME_DEVTOOLS_MCP_NO_UPDATE_CHECKS", "1"}}};
    ASSERT_TRUE(materialise(fixture_kit(), target, kLaunch, b));
    auto mcp = parse_json(read_file(plugin / ".mcp.json"));
    ASSERT_TRUE(mcp);
    EXPECT_EQ((*mcp)["mcpServers"], servers("tovrin-studio", kLaunch, b));
}

TEST(KitMaterialise, RebuildsItsOwnFolderButNotAForeignOne) {
    TempDir t;
    const fs::path target = t / "agent-plugin";
    fs::create_directories(target);
    ASSERT_TRUE(materialise(fixture_kit(), target, kLaunch, std::nullopt));  // empty: fine
    write_file(target / "stray.txt", "old");
    ASSERT_TRUE(materialise(fixture_kit(), target, kLaunch, std::nullopt));
    EXPECT_FALSE(fs::exists(target / "stray.txt"));

    const fs::path foreign = t / "foreign";
    write_file(foreign / "notes.txt", "mine");
    auto r = materialise(fixture_kit(), foreign, kLaunch, std::nullopt);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), foreign.string() + " already has files that are not the Tovrin plugin.");
    EXPECT_EQ(read_file(foreign / "notes.txt"), "mine");
    EXPECT_EQ(std::distance(fs::directory_iterator(foreign), fs::directory_iterator()), 1);
}

TEST(KitMaterialise, BrokenKitsSayWhere) {
    TempDir t;
    const fs::path target = t / "out";
    const fs::path plugin = target / "plugins" / "tovrin";
    struct Case {
        std::function<void(const fs::path&)> spoil;
        std::function<std::string()> error;
    } cases[] = {
        {[](const fs::path& kit) {
             write_file(kit / "plugin" / "marketplace" / "plugins" / "tovrin" / ".codex-plugin" / "plugin.json", "[1]");
         },
         [&] { return (plugin / ".codex-plugin" / "plugin.json").string() + " is not a JSON object"; }},
        {[](const fs::path& kit) { fs::remove(kit / "plugin" / "marketplace" / "plugins" / "tovrin" / ".claude-plugin" / "plugin.json"); },
         [&] { return (plugin / ".claude-plugin" / "plugin.json").string() + ": " + errno_text(ENOENT); }},
        {[](const fs::path& kit) { fs::create_directories(kit / "harness" / "skills" / "empty-skill"); },
         [&] { return (target / "gemini-skills" / "tovrin-empty-skill" / "SKILL.md").string() + ": " + errno_text(ENOENT); }},
        {[](const fs::path& kit) { fs::remove_all(kit / "harness" / "commands"); },
         [&] { return "KIT/harness/commands: " + errno_text(ENOENT); }},
    };
    for (auto& c : cases) {
        TempDir k;
        fs::path kit = kit_copy(k);
        c.spoil(kit);
        auto r = materialise(kit, target, kLaunch, std::nullopt);
        ASSERT_FALSE(r);
        std::string expected = c.error();
        if (expected.rfind("KIT", 0) == 0) expected = kit.string() + expected.substr(3);
        EXPECT_EQ(r.error(), expected);
    }
    // Not valid JSON: the path, then the parser's message.
    TempDir k;
    fs::path kit = kit_copy(k);
    write_file(kit / "plugin" / "marketplace" / "plugins" / "tovrin" / ".claude-plugin" / "plugin.json", "{oops");
    auto r = materialise(kit, target, kLaunch, std::nullopt);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().rfind((plugin / ".claude-plugin" / "plugin.json").string() + ": ", 0), 0u) << r.error();
}

TEST(KitSkills, GeminiCopiesAreNamedInTheirSkillFile) {
    TempDir t;
    const fs::path from = t / "skills";
    struct Case {
        const char* folder;
        const char* text;
        const char* named;
    } cases[] = {
        {"design", "---\nname: design\ndescription: x\nname: again\n", "---\nname: tovrin-design\ndescription: x\nname: again\n"},
        {"crlf", "name: crlf\r\nbody\r\n", "name: tovrin-crlf\nbody\n"},
        {"open", "body\nname:x", "body\nname: tovrin-open\n"},
        {"plain", "no name here", "no name here\n"},
        {"indented", "  name: indented\n", "  name: indented\n"},
        {"upper", "Name: upper\n", "Name: upper\n"},
    };
    for (const auto& c : cases) write_file(from / c.folder / "SKILL.md", c.text);
    write_file(from / "loose.md", "a file, not a skill");
    ASSERT_TRUE(prefixed_skills(from, t / "gemini"));
    for (const auto& c : cases)
        EXPECT_EQ(read_file(t / "gemini" / (std::string("tovrin-") + c.folder) / "SKILL.md"), c.named) << c.folder;
    EXPECT_EQ(std::distance(fs::directory_iterator(t / "gemini"), fs::directory_iterator()), 6);

    auto missing = prefixed_skills(t / "none", t / "gemini");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), errno_text(ENOENT));
}

TEST(KitCopy, CopiesTreesFollowingLinks) {
    TempDir t;
    const fs::path src = t / "src";
    write_file(src / "top.txt", "top");
    write_file(src / "sub" / "deep" / "file", "deep");
    test::write_script(src / "run.sh", "#!/bin/sh\n");
    write_file(t / "outside" / "linked.txt", "linked");
    fs::create_directory_symlink(t / "outside", src / "link");
    fs::create_directories(t / "dst");
    write_file(t / "dst" / "a" / "top.txt", "older and longer");
    write_file(t / "dst" / "a" / "kept.txt", "kept");

    ASSERT_TRUE(copy_dir(src, t / "dst" / "a"));
    const fs::path a = t / "dst" / "a";
    EXPECT_EQ(read_file(a / "top.txt"), "top");
    EXPECT_EQ(read_file(a / "kept.txt"), "kept");
    EXPECT_EQ(read_file(a / "sub" / "deep" / "file"), "deep");
    EXPECT_FALSE(fs::is_symlink(a / "link"));
    EXPECT_EQ(read_file(a / "link" / "linked.txt"), "linked");
    EXPECT_EQ(fs::status(a / "run.sh").permissions(), fs::status(src / "run.sh").permissions());

    fs::create_directories(t / "empty");
    ASSERT_TRUE(copy_dir(t / "empty", t / "new" / "parents" / "made"));
    EXPECT_TRUE(fs::is_empty(t / "new" / "parents" / "made"));

    auto gone = copy_dir(t / "gone", t / "x");
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error(), (t / "gone").string() + ": " + errno_text(ENOENT));
}

TEST(KitCopy, DanglingLinksAndLoopsFail) {
    TempDir t;
    const fs::path src = t / "src";
    write_file(src / "file", "x");
    fs::create_symlink(t / "nowhere", src / "dangling");
    auto dangling = copy_dir(src, t / "out");
    ASSERT_FALSE(dangling);
    EXPECT_EQ(dangling.error(), (t / "out" / "dangling").string() + ": " + errno_text(ENOENT));

    // A link back to an ancestor would copy without end.
    const fs::path loop = t / "loop";
    write_file(loop / "inner" / "file", "x");
    fs::create_directory_symlink(loop, loop / "inner" / "back");
    auto looped = copy_dir(loop, t / "loop-copy");
    ASSERT_FALSE(looped);
    EXPECT_EQ(looped.error(), (t / "loop-copy" / "inner" / "back").string() + ": " + errno_text(ELOOP));

    // So would a copy into the tree being copied.
    const fs::path tree = t / "tree";
    write_file(tree / "file", "x");
    auto into = copy_dir(tree, tree / "copy");
    ASSERT_FALSE(into);
    EXPECT_EQ(into.error(), (tree / "copy" / "copy").string() + ": " + errno_text(ELOOP));

    // The hash's file list does not go round either.
    std::vector<fs::path> files;
    files_under(loop, files);
    EXPECT_EQ(files, std::vector<fs::path>{loop / "inner" / "file"});
}

TEST(KitCopy, AFileThatCannotBeCopiedStopsTheCopy) {
    TempDir t;
    write_file(t / "src" / "sub" / "file", "x");
    // A named pipe has no content to copy (and blocks nobody: it is never opened).
    ASSERT_EQ(::mkfifo((t / "src" / "pipe").c_str(), 0600), 0);
    auto r = copy_dir(t / "src", t / "dst");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().rfind((t / "dst" / "pipe").string() + ": ", 0), 0u) << r.error();
    EXPECT_TRUE(fs::is_directory(t / "dst"));
}

TEST(KitFind, TheVariableThenTheResourceFolder) {
    TempDir t;
    const fs::path resources = t / "share";
    fs::create_directories(resources);
    fs::copy(fixture_kit(), resources / "tovrin-kit", fs::copy_options::recursive);
    const fs::path other = t / "other";
    fs::copy(fixture_kit(), other, fs::copy_options::recursive);

    {
        ScopedEnv kit("TOVRIN_KIT", std::nullopt);
        EXPECT_EQ(find_kit_in(resources), resources / "tovrin-kit");
        EXPECT_EQ(find_kit_in(std::nullopt), std::nullopt);
    }
    {
        ScopedEnv kit("TOVRIN_KIT", other.string());
        EXPECT_EQ(find_kit_in(resources), other);
    }
    {
        ScopedEnv kit("TOVRIN_KIT", (t / "not-a-kit").string());
        EXPECT_EQ(find_kit_in(resources), resources / "tovrin-kit");
    }
    {
        // The empty value is the working folder.
        ScopedEnv kit("TOVRIN_KIT", "");
        const fs::path was = fs::current_path();
        fs::current_path(other);
        auto found = find_kit_in(std::nullopt);
        fs::current_path(was);
        EXPECT_EQ(found, fs::path(""));
    }
    const fs::path marker = fs::path("plugin") / "marketplace" / ".claude-plugin" / "marketplace.json";
    write_file(t / "real.json", "{}");
    fs::create_directories((t / "linked" / marker).parent_path());
    fs::create_symlink(t / "real.json", t / "linked" / marker);
    EXPECT_TRUE(is_kit(t / "linked"));
    fs::create_directories(t / "folder-marker" / marker);
    EXPECT_FALSE(is_kit(t / "folder-marker"));
}

TEST(KitFind, ResourceFolderOfABuildTreeIsTheExecutablesFolder) {
    auto exe = executable_path();
    ASSERT_TRUE(exe);
    EXPECT_EQ(resource_dir(), exe->parent_path());
}

TEST(KitWrite, JsonFileIsWrittenInPlace) {
    TempDir t;
    ASSERT_TRUE(write_json_file(t / "f.json", Json{{"b", 1}, {"a", Json::array()}}));
    EXPECT_EQ(read_file(t / "f.json"), "{\n  \"a\": [],\n  \"b\": 1\n}\n");
    auto r = write_json_file(t / "missing" / "f.json", Json::object());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), (t / "missing" / "f.json").string() + ": " + errno_text(ENOENT));
}

}  // namespace
}  // namespace tovrin::agents
