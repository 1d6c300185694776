/*
 * Checks the handling of workspaces on disk: turning a typed name into a display name and a folder
 * name, finding the folder that holds projects, creating a workspace with its first commit, and
 * keeping the list of recent projects. The pure functions are driven by tables of inputs and
 * expected results. The creation tests run inside a WorkspaceEnv, which supplies the data folder,
 * projects folder and git configuration, then compare the returned Project with the disk, git's
 * own output and recent-projects.json. The later tests change files behind the code's back or make
 * writes fail, and look at what remains.
 */
#include "projects/projects.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <set>
#include <thread>

#include "core/storage.hpp"
#include "projects/workspace_env.hpp"
#include "support/support.hpp"

namespace tovrin::projects {
namespace {

using test::read_file;
using test::TempDir;
using test::WorkspaceEnv;
using test::write_file;

// Runs of characters other than ASCII letters and digits become one dash, dashes at the ends go,
// and a name with nothing left becomes "untitled". So "-Über Café-" loses both accented letters
// and gives "ber-caf". Lower-casing comes before this filter, which is why the Kelvin sign
// survives as "k".
TEST(FolderName, FollowsTheNamingRules) {
    std::vector<std::pair<std::string, std::string>> cases = {
        {"My App!! 2024", "my-app-2024"},
        {"-Über Café-", "ber-caf"},
        {"Ωμέγα", "untitled"},
        {"!!!", "untitled"},
        {"a  --  b", "a-b"},
        {"Untitled 2", "untitled-2"},
        {"\u0130stanbul", "i-stanbul"},  // lower-cases to "i" and a combining dot
        {"\u212Aelvin", "kelvin"},       // the Kelvin sign lower-cases to "k"
        {std::string(60, 'A'), std::string(48, 'a')},
        // the 48th character is "-": the folder ends one earlier
        {std::string(47, 'b') + " tail", std::string(47, 'b')},
    };
    for (const auto& [display, folder] : cases) EXPECT_EQ(folder_name(display), folder) << display;
}

// A given name is kept even if the list already has it; only a missing or blank name is numbered.
// The number is the lowest free one: with just "Untitled 2" listed the answer is plain "Untitled",
// and with both taken it is "Untitled 3", whatever their order.
TEST(DisplayName, TrimsGivenNamesAndNumbersUntitled) {
    // The roots only need to differ from one another here; the numbering under test looks at the
    // names.
    auto list = [](std::vector<std::string> names) {
        std::vector<Project> out;
        for (auto& n : names) out.push_back({"/r/" + n, n});
        return out;
    };
    struct Case {
        std::optional<std::string> name;
        std::vector<Project> recent;
        std::string display;
    } cases[] = {
        {"  My App!! 2024 ", {}, "My App!! 2024"},
        {"\u3000\t x \u00A0", {}, "x"},
        {" \u2003 ", {}, "Untitled"},
        {std::nullopt, {}, "Untitled"},
        {"Untitled", list({"Untitled"}), "Untitled"},
        {std::nullopt, list({"Untitled", "Untitled 2"}), "Untitled 3"},
        {std::nullopt, list({"Untitled 2"}), "Untitled"},
        {std::nullopt, list({"Untitled 2", "Untitled"}), "Untitled 3"},
    };
    for (const auto& c : cases) EXPECT_EQ(display_name(c.name, c.recent), c.display) << c.name.value_or("(none)");
}

TEST(RecentList, KeepsTwelveNewestFirstWithoutRepeatedRoots) {
    std::vector<Project> list;
    for (int i = 0; i < 12; ++i) list.push_back({"/p" + std::to_string(i), "p" + std::to_string(i)});
    // The list is already full with /p0 to /p11, so the new entry in front pushes out /p11 and
    // leaves /p10 last.
    auto added = remember_list(list, {"/new", "new"});
    ASSERT_EQ(added.size(), 12u);
    EXPECT_EQ(added.front().root, "/new");
    EXPECT_EQ(added.back().root, "/p10");

    // A root already listed moves to the front under its new name. Its old entry goes, so nothing
    // else falls off and the size stays at twelve.
    auto moved = remember_list(list, {"/p5", "renamed"});
    ASSERT_EQ(moved.size(), 12u);
    EXPECT_EQ(moved[0], (Project{"/p5", "renamed"}));
    EXPECT_EQ(std::count_if(moved.begin(), moved.end(), [](auto& p) { return p.root == "/p5"; }), 1);

    // Roots are compared as text: "/a" and "/a/" are the same folder on disk but count as two
    // entries.
    auto slash = remember_list({{"/a", "a"}}, {"/a/", "a"});
    EXPECT_EQ(slash.size(), 2u);
}

TEST(RecentList, ReadsAnythingElseAsEmpty) {
    TempDir t;
    auto file = t / "recent-projects.json";
    // In turn: an object instead of a list, an entry without a name, a root that is a number, text
    // that is not JSON, and a string with a byte that is invalid in UTF-8. One bad entry empties
    // the whole list.
    for (std::string bad : std::vector<std::string>{"{}", "[{\"root\":\"/a\"}]", "[{\"root\":1,\"name\":\"a\"}]", "not json",
                            std::string("[{\"root\":\"/\xff\",\"name\":\"a\"}]")}) {
        write_file(file, bad);
        EXPECT_TRUE(read_recent(file).empty()) << bad;
    }
    EXPECT_TRUE(read_recent(t / "missing.json").empty());
    // Unknown keys and another key order are accepted, and reading does not merge repeated roots;
    // that happens when a project is remembered.
    write_file(file, R"([{"name":"b","root":"/b","extra":1},{"root":"/b","name":"again"}])");
    EXPECT_EQ(read_recent(file), (std::vector<Project>{{"/b", "b"}, {"/b", "again"}}));

    // The next remembered project replaces a malformed file with a list of one.
    write_file(file, "[1,2]");
    ASSERT_TRUE(remember(file, {"/c", "c"}));
    // Pins the exact text: two-space indent, root before name, and a newline at the end.
    EXPECT_EQ(read_file(file), "[\n  {\n    \"root\": \"/c\",\n    \"name\": \"c\"\n  }\n]\n");
}

TEST(ProjectFor, NamesTheLastComponent) {
    struct Case {
        std::string path, name;
    } cases[] = {{"/a/b", "b"}, {"/a/b/", "b"}, {"/", ""}, {"/a/..", ""}, {"/a/b/.", "b"}};
    for (const auto& c : cases) {
        Project p = project_for(c.path);
        // The root keeps the spelling it was given, trailing slash included; only the name is
        // worked out from the path.
        EXPECT_EQ(p.root, c.path);
        EXPECT_EQ(p.name, c.name) << c.path;
    }
    // A file name may hold bytes that are not UTF-8. The bad byte becomes U+FFFD, whose UTF-8 form
    // is EF BF BD, so the name can still be written as JSON.
    EXPECT_EQ(project_for(std::string("/x/\xff")).name, "\xEF\xBF\xBD");
}

// An empty setting counts as unset and falls through to the home folder, but an empty HOME counts
// as set: it is refused as not absolute, and USERPROFILE is not tried after it.
TEST(ProjectsDir, ComesFromTheSettingOrTheHomeFolder) {
    struct Case {
        std::optional<std::string> setting, home, profile;
        std::string expect;  // the folder, or "error: <message>"
    } cases[] = {
        {"/srv/p", "/h", std::nullopt, "/srv/p"},
        {"", "/h", std::nullopt, "/h/Tovrin"},
        {std::nullopt, std::nullopt, "/u", "/u/Tovrin"},
        {std::nullopt, std::nullopt, std::nullopt, "error: could not find the home folder"},
        {"rel/p", "/h", std::nullopt, "error: TOVRIN_PROJECTS_DIR must be an absolute path, not \"rel/p\""},
        {std::nullopt, "", "/u", "error: the home folder must be an absolute path, not \"\""},
    };
    for (const auto& c : cases) {
        // All three variables are controlled in each round, so the environment of whoever runs the
        // tests cannot change the outcome.
        test::ScopedEnv s("TOVRIN_PROJECTS_DIR", c.setting), h("HOME", c.home), u("USERPROFILE", c.profile);
        auto r = projects_dir();
        EXPECT_EQ(r ? r->string() : "error: " + r.error(), c.expect);
    }
}

TEST(CreateProject, MakesTheWorkspaceAndItsFirstCommitWithoutAGitIdentity) {
    WorkspaceEnv env;
    auto p = create_project(env.data, "Demo");
    ASSERT_TRUE(p) << p.error();
    EXPECT_EQ(p->root, (env.projects / "demo").string());
    EXPECT_EQ(p->name, "Demo");
    fs::path root = p->root;
    EXPECT_TRUE(fs::is_directory(root / ".tovrin" / "nodes"));
    EXPECT_TRUE(fs::is_empty(root / ".tovrin" / "nodes"));
    EXPECT_EQ(read_file(root / ".tovrin" / "canvas.json"),
              "{\n  \"version\": 1,\n  \"pages\": [\n    {\n      \"id\": \"p1\",\n      \"name\": \"Page 1\"\n"
              "    }\n  ],\n  \"place\": {},\n  \"links\": []\n}\n");
    EXPECT_EQ(WorkspaceEnv::git_out(root, "log --format='%s|%an|%ae'"),
              std::string("New workspace|Tovrin|") + kFallbackEmail + "\n");
    EXPECT_EQ(WorkspaceEnv::git_out(root, "branch --show-current"), "main\n");
    // Git does not record empty folders, so the nodes folder exists on disk but the commit holds
    // only the canvas file.
    EXPECT_EQ(WorkspaceEnv::git_out(root, "show --name-only --format= HEAD"), ".tovrin/canvas.json\n");

    // Two projects may share a display name; the folder takes the number, and the newer project is
    // listed first.
    auto second = create_project(env.data, "Demo");
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(second->root, (env.projects / "demo-2").string());
    EXPECT_EQ(second->name, "Demo");
    EXPECT_EQ(read_recent(env.data / "recent-projects.json"), (std::vector<Project>{*second, *p}));
}

TEST(CreateProject, RetriesAFailedCommitWithoutSigningUnderTheConfiguredIdentity) {
    WorkspaceEnv env;
    // /bin/false exits with a failure whatever it is asked, so a signed commit cannot succeed. The
    // commit that results must still carry the configured person, not the fallback identity.
    write_file(env.gitconfig,
               "[user]\n\tname = Person\n\temail = person@example.org\n[commit]\n\tgpgsign = true\n"
               "[gpg]\n\tprogram = /bin/false\n");
    auto p = create_project(env.data, std::nullopt);
    ASSERT_TRUE(p) << p.error();
    EXPECT_EQ(p->name, "Untitled");
    EXPECT_EQ(WorkspaceEnv::git_out(p->root, "log --format='%s|%an|%ae'"), "New workspace|Person|person@example.org\n");
}

TEST(CreateProject, RefusesAProjectsFolderInsideARepository) {
    WorkspaceEnv env;
    fs::path repo = env.t / "repo";
    fs::create_directories(repo);
    test::sh("git -C '" + repo.string() + "' init -q");
    // The folder itself does not exist yet: its nearest existing ancestor is tested.
    std::string configured = (repo / "sub" / "deeper").string() + "/";
    test::ScopedEnv dir("TOVRIN_PROJECTS_DIR", configured);
    auto p = create_project(env.data, "x");
    ASSERT_FALSE(p);
    // The message quotes the setting as it was written, with its trailing slash.
    EXPECT_EQ(p.error(), "New workspaces cannot go inside a git repository, and " + configured +
                             " is inside one. Pick a folder outside any repository.");
    // The refusal has to come before any folder is made.
    EXPECT_FALSE(fs::exists(repo / "sub"));
}

TEST(CreateProject, SkipsFolderNamesTakenByAnything) {
    WorkspaceEnv env;
    fs::create_directories(env.projects);
    write_file(env.projects / "notes", "a file");
    // An existence check that follows links reports a dangling link as absent, so the name counts
    // as taken only if the link itself is looked at.
    fs::create_symlink(env.t / "nowhere", env.projects / "notes-2");  // dangling
    auto p = make_project(env.projects, "Notes", {});
    ASSERT_TRUE(p) << p.error();
    EXPECT_EQ(p->root, (env.projects / "notes-3").string());
    EXPECT_EQ(read_file(env.projects / "notes"), "a file");
}

TEST(CreateProject, UntitledNumbersFollowTheListWhileFoldersFollowTheDisk) {
    WorkspaceEnv env;
    fs::create_directories(env.projects / "untitled");  // its entry left the list long ago
    auto a = create_project(env.data, std::nullopt);
    ASSERT_TRUE(a) << a.error();
    EXPECT_EQ(a->name, "Untitled");
    EXPECT_EQ(a->root, (env.projects / "untitled-2").string());
    // A blank name is treated as none. The list holds "Untitled", so this one is named "Untitled
    // 2"; its folder name "untitled-2" was taken by the first project, which gives "untitled-2-2".
    auto b = create_project(env.data, "   ");
    ASSERT_TRUE(b) << b.error();
    EXPECT_EQ(b->name, "Untitled 2");
    EXPECT_EQ(b->root, (env.projects / "untitled-2-2").string());
}

TEST(CreateProject, WorksWithoutGit) {
    WorkspaceEnv env;
    // Nothing on the login search path or PATH.
    TempDir empty;
    test::ScopedEnv path("PATH", empty.str());
    auto p = create_project(env.data, "No Git");
    ASSERT_TRUE(p) << p.error();
    EXPECT_TRUE(fs::exists(fs::path(p->root) / ".tovrin" / "canvas.json"));
    // Without git the workspace is still made and returned as a success, just with no repository
    // in it.
    EXPECT_FALSE(fs::exists(fs::path(p->root) / ".git"));
}

TEST(CreateProject, SimultaneousCreationsGetTheirOwnFoldersAndAllAreListed) {
    WorkspaceEnv env;
    constexpr int kCalls = 6;
    // Filled with errors beforehand, so a slot no thread wrote fails the check below. The size is
    // fixed before the threads start and each writes its own slot, so they need no lock.
    std::vector<Result<Project>> results(kCalls, fail("not run"));
    std::vector<std::thread> threads;
    for (int i = 0; i < kCalls; ++i)
        threads.emplace_back([&, i] { results[static_cast<std::size_t>(i)] = create_project(env.data, "Same"); });
    for (auto& t : threads) t.join();
    std::set<std::string> roots;
    for (auto& r : results) {
        ASSERT_TRUE(r) << r.error();
        roots.insert(r->root);
    }
    EXPECT_EQ(roots.size(), static_cast<std::size_t>(kCalls));
    auto listed = read_recent(env.data / "recent-projects.json");
    std::set<std::string> listed_roots;
    for (auto& p : listed) listed_roots.insert(p.root);
    // Compared as sets because the order of finishing is open. A root missing here would mean one
    // call overwrote another's change to the list; six entries stay below the limit of twelve, so
    // none is dropped for space.
    EXPECT_EQ(listed_roots, roots);
}

TEST(RecentProjects, HidesMissingFoldersButKeepsTheirEntries) {
    WorkspaceEnv env;
    fs::create_directories(env.t / "a");
    fs::create_directories(env.t / "b");
    ASSERT_TRUE(remember_picked(env.data, env.t / "a"));
    ASSERT_TRUE(remember_picked(env.data, env.t / "b"));
    // One folder disappears and the other gives way to a plain file of the same name. Neither is
    // shown, yet both entries stay in the file, so a folder that comes back is listed again.
    fs::remove(env.t / "a");
    fs::remove(env.t / "b");
    write_file(env.t / "b", "now a file");
    auto listed = recent_projects(env.data);
    ASSERT_TRUE(listed);
    EXPECT_TRUE(listed->empty());
    EXPECT_EQ(read_recent(env.data / "recent-projects.json").size(), 2u);
    fs::create_directories(env.t / "a");
    listed = recent_projects(env.data);
    ASSERT_TRUE(listed);
    EXPECT_EQ(*listed, (std::vector<Project>{{(env.t / "a").string(), "a"}}));
}

// The list is kept in memory while its file stays the same: every kind of change to the file
// shows in the next answer, also one that keeps the file's size and number.
TEST(RecentProjects, SeesEveryChangeToTheList) {
    TempDir t;
    fs::create_directories(t / "p1");
    fs::create_directories(t / "p2");
    // The two names have the same length, so a list holding only p1 and one holding only p2 take
    // the same number of bytes.
    const Project p1{(t / "p1").string(), "p1"}, p2{(t / "p2").string(), "p2"};
    auto text_of = [](const std::vector<Project>& list) { return dump_pretty(to_json(list)); };
    struct Case {
        const char* name;
        std::function<void(const fs::path& file, const fs::path& data)> change;
        std::vector<Project> after;
    };
    std::vector<Case> cases = {
        {"rewritten in place, same size",
         [&](const fs::path& file, const fs::path&) {
             // Opening for both reading and writing keeps the existing file and does not cut it
             // short, so the new text lands on the old bytes of the same file.
             std::ofstream f(file, std::ios::in | std::ios::out | std::ios::binary);
             f << text_of({p2});
         },
         {p2}},
        {"replaced by a new file",
         [&](const fs::path& file, const fs::path&) { ASSERT_TRUE(write_atomic(file, text_of({p2, p1}))); },
         {p2, p1}},
        {"made unreadable as a list, same size",
         [&](const fs::path& file, const fs::path&) {
             std::ofstream f(file, std::ios::in | std::ios::out | std::ios::binary);
             // Overwrites just the opening bracket; the rest stays, so the size is unchanged but
             // the text no longer parses.
             f << "{";
         },
         {}},
        {"removed", [&](const fs::path& file, const fs::path&) { fs::remove(file); }, {}},
        {"added to by this process",
         [&](const fs::path&, const fs::path& data) { ASSERT_TRUE(remember_picked(data, t / "p2")); },
         {p2, p1}},
    };
    // Each case gets its own data folder, so a list remembered for one cannot affect the next.
    for (std::size_t i = 0; i < cases.size(); ++i)
        write_file(t / ("data" + std::to_string(i)) / "recent-projects.json", text_of({p1}));
    // Old enough that the lists are kept in memory once read.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        fs::path data = t / ("data" + std::to_string(i)), file = data / "recent-projects.json";
        // Asked twice, so that the change is also tested against a list that was already read and
        // may be answered from memory.
        for (int round = 0; round < 2; ++round) {
            auto before = recent_projects(data);
            ASSERT_TRUE(before) << c.name;
            EXPECT_EQ(*before, (std::vector<Project>{p1})) << c.name;
        }
        // A failed ASSERT inside the change leaves only that function; the loop goes on to the
        // comparison below.
        c.change(file, data);
        auto after = recent_projects(data);
        ASSERT_TRUE(after) << c.name;
        EXPECT_EQ(*after, c.after) << c.name;
    }
}

TEST(RecentProjects, FailsWhenTheDataFolderCannotBeMade) {
    TempDir t;
    write_file(t / "file", "x");
    // The parent is a regular file, so making the folder fails with "Not a directory", error 20 on
    // Linux.
    auto r = recent_projects(t / "file" / "data");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "could not create " + (t / "file" / "data").string() + ": Not a directory (os error 20)");
}

TEST(SaveBytes, ReplacesTheFileWholeAndNeverCreatesItsFolder) {
    TempDir t;
    write_file(t / "out.svg", "old content");
    ASSERT_TRUE(save_bytes(t / "out.svg", "new"));
    EXPECT_EQ(read_file(t / "out.svg"), "new");
    ASSERT_TRUE(save_bytes(t / "empty.txt", ""));
    EXPECT_EQ(read_file(t / "empty.txt"), "");

    auto missing = save_bytes(t / "no" / "such" / "f", "x");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
    EXPECT_FALSE(fs::exists(t / "no"));

    // A write that cannot complete leaves the old file as it was and no temporary behind.
    fs::create_directories(t / "dir" / "inside");
    // A folder with something in it cannot be replaced by a file, so the save fails at its target.
    auto onto_folder = save_bytes(t / "dir", "x");
    EXPECT_FALSE(onto_folder);
    EXPECT_TRUE(fs::is_directory(t / "dir" / "inside"));
    int entries = 0;
    for ([[maybe_unused]] auto& e : fs::directory_iterator(t.path())) ++entries;
    // The three are out.svg, empty.txt and dir; a leftover temporary file would be a fourth.
    EXPECT_EQ(entries, 3);
}

TEST(DecodeContent, TakesStandardBase64Only) {
    EXPECT_EQ(*decode_content("aGk="), "hi");
    EXPECT_EQ(*decode_content(""), "");
    // The first lacks its padding, the next two use "-" and "_" from the URL-safe alphabet, and
    // the last has characters from neither alphabet.
    for (std::string bad : {"aGk", "aG-=", "a_k=", "!!"}) {
        auto r = decode_content(bad);
        ASSERT_FALSE(r) << bad;
        EXPECT_EQ(r.error(), "the content is not valid Base64");
    }
}

}  // namespace
}  // namespace tovrin::projects
