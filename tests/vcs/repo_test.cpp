/*
 * Checks what the project view learns about a folder: the repository name, the branches, the last
 * commit, the number of changed entries, and how many files lie under each folder. Inside a
 * repository the file list comes from git; outside one it comes from a directory walk with its own
 * limits on depth and number of files. Both are tested through folders_of, while count_folders is
 * tested on a plain list of paths. The real repositories and folders are built in a sandbox for
 * each test.
 */
#include "vcs/repo.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "repos.hpp"

namespace tovrin::vcs {
namespace {

using tovrin::test::write_file;

std::string folders_json(const fs::path& folder) {
    auto r = folders_of(folder);
    if (!r) return "error: " + r.error();
    return dump_compact(to_json(*r));
}

TEST(RepoName, FromRemoteAddresses) {
    // The name is the last two parts of the path, so group/sub/app gives sub/app, and a single
    // part gives no name. A closing slash and the .git ending are dropped first, a doubled .git
    // too. The short form with a colon needs a user before the host, and a plain local path gives
    // no name.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"https://github.com/team/app.git", "team/app"},
        {"https://gitlab.com/group/sub/app", "sub/app"},
        {"ssh://git@host:22/owner/repo.git/", "owner/repo"},
        {"https://host.example", std::nullopt},
        {"https://host.example/only", std::nullopt},
        {"git@github.com:owner/repo.git", "owner/repo"},
        {"git@github.com:owner/repo.git.git", "owner/repo"},
        {"git@github.com:owner/repo/", "owner/repo"},
        {"git@github.com", std::nullopt},
        {"github.com:owner/repo.git", std::nullopt},
        {"/srv/git/owner/repo.git", std::nullopt},
    };
    for (const auto& [address, want] : cases) EXPECT_EQ(repo_name(address), want) << address;
}

TEST(RepoInfo, OutsideARepository) {
    test::Sandbox box;
    fs::create_directories(box / "plain");
    EXPECT_EQ(dump_compact(to_json(info_of(box / "plain"))),
              R"({"isRepo":false,"name":"plain","branch":"","branches":[],"head":null,"dirty":0})");
    // A trailing "/" does not hide the folder's name.
    EXPECT_EQ(info_of((box / "plain").string() + "/").name, "plain");
}

TEST(RepoInfo, BranchesHeadAndDirtyCount) {
    test::Sandbox box;
    auto repo = box.repo("r");
    // The two inner spaces must survive in the subject, while the ones at the end are gone.
    box.commit_file(repo, "a.txt", "a", "Subject with  spaces   ");
    test::run_git(repo, {"branch", "alpha"});
    test::run_git(repo, {"branch", "zeta"});
    test::run_git(repo, {"switch", "-q", "zeta"});
    // With an origin the name comes from its address, not from the folder, which is called r.
    test::run_git(repo, {"remote", "add", "origin", "git@github.com:owner/site.git"});
    write_file(repo / ".tovrin" / "canvas.json", "{}");
    write_file(repo / "a.txt", "changed");

    RepoInfo info = info_of(repo);
    EXPECT_TRUE(info.isRepo);
    EXPECT_EQ(info.name, "owner/site");
    EXPECT_EQ(info.branch, "zeta");
    // The current branch comes first and the others follow in alphabetical order.
    EXPECT_EQ(info.branches, (std::vector<std::string>{"zeta", "alpha", "main"}));
    ASSERT_TRUE(info.head);
    EXPECT_EQ(info.head->sha, test::trimmed(test::run_git(repo, {"rev-parse", "--short", "HEAD"})));
    EXPECT_EQ(info.head->subject, "Subject with  spaces");
    EXPECT_EQ(info.dirty, 2u);  // .tovrin counts here

    test::run_git(repo, {"switch", "-q", "--detach", "HEAD"});
    RepoInfo detached = info_of(repo);
    EXPECT_EQ(detached.branch, "");
    // Without a current branch nothing is moved to the front, and the detached HEAD does not
    // appear as a branch.
    EXPECT_EQ(detached.branches, (std::vector<std::string>{"alpha", "main", "zeta"}));
}

TEST(RepoInfo, NoCommitsNoOriginAndASubfolder) {
    test::Sandbox box;
    // The repository has no commit yet: its branch name is already known, but the list of branches
    // is empty and head is null.
    auto empty = box.repo("empty", false);
    RepoInfo info = info_of(empty);
    EXPECT_TRUE(info.isRepo);
    EXPECT_EQ(info.name, "empty");
    EXPECT_EQ(dump_compact(to_json(info)),
              R"({"isRepo":true,"name":"empty","branch":"main","branches":[],"head":null,"dirty":0})");

    auto repo = box.repo("r");
    fs::create_directories(repo / "sub");
    // A subfolder is named after itself, yet branch and repository state come from the repository
    // around it.
    RepoInfo sub = info_of(repo / "sub");
    EXPECT_TRUE(sub.isRepo);
    EXPECT_EQ(sub.name, "sub");
    EXPECT_EQ(sub.branch, "main");
}

TEST(CountFolders, AncestorsCappedAndInByteOrder) {
    // A file counts for every folder above it: a/b/c.txt adds one to a and one to a/b, and with
    // a/x.txt that makes 2 for a. top.txt has no folder and counts nowhere, and .tovrin is left
    // out. In byte order "-" comes before "/", so a-b stands between a and a/b.
    std::vector<std::string> paths = {"top.txt", "a/b/c.txt", "a/x.txt", "a-b/y.txt", ".tovrin/n.json", ".tovrin",
                                      "deep/er/est/f"};
    // 1500 files go in and 999 come out, for the parent folder as well as the inner one.
    for (int i = 0; i < 1500; ++i) paths.push_back("big/inner/f" + std::to_string(i));
    EXPECT_EQ(dump_compact(to_json(count_folders(paths))),
              R"([{"path":"a","files":2},{"path":"a-b","files":1},{"path":"a/b","files":1},)"
              R"({"path":"big","files":999},{"path":"big/inner","files":999},)"
              R"({"path":"deep","files":1},{"path":"deep/er","files":1},{"path":"deep/er/est","files":1}])");
    EXPECT_EQ(dump_compact(to_json(count_folders({}))), "[]");
}

TEST(Folders, InARepositoryTheFilesGitKnowsLessIgnoredAndTovrin) {
    test::Sandbox box;
    auto repo = box.repo("r");
    write_file(repo / ".gitignore", "out/\n");
    box.commit_file(repo, "src/app/main.ts", "x");
    write_file(repo / "src/new.ts", "untracked");
    write_file(repo / "out/bundle.js", "ignored");
    write_file(repo / ".tovrin/nodes/n1/index.html", "x");
    // By default git prints such a name quoted and escaped; here it must come back with its own
    // bytes and its space.
    write_file(repo / "na\xc3\xafve dir/file", "x");
    EXPECT_EQ(folders_json(repo),
              "[{\"path\":\"na\xc3\xafve dir\",\"files\":1},{\"path\":\"src\",\"files\":2},"
              "{\"path\":\"src/app\",\"files\":1}]");
    // From a subfolder the paths are the subfolder's own.
    EXPECT_EQ(folders_json(repo / "src"), R"([{"path":"app","files":1}])");
}

TEST(Folders, OutsideARepositoryTheWalkSkipsHiddenAndBuildFoldersAndStopsAtDepth8) {
    test::Sandbox box;
    fs::path p = box / "plain";
    // Placed inside keep, so the skipping is shown to work below the top level too.
    for (const char* skipped : {"node_modules", "target", "dist", "build", ".hidden"})
        write_file(p / "keep" / skipped / "f.txt", "x");
    write_file(p / "keep" / "f.txt", "x");
    // Folders d1..d9: d1 has depth 1, so d8 is read and d9 never entered.
    fs::path deep = p;
    for (int d = 1; d <= 9; ++d) {
        deep /= "d" + std::to_string(d);
        write_file(deep / "f.txt", "x");
    }
    fs::create_directories(p / "real");
    write_file(p / "real" / "inside.txt", "x");
    // The link counts as one entry of keep. If it were followed, inside.txt would also be counted
    // under keep.
    fs::create_directory_symlink(p / "real", p / "keep" / "link");

    auto r = folders_of(p);
    ASSERT_TRUE(r) << r.error();
    std::map<std::string, std::uint64_t> got;
    for (const auto& e : *r) got[e.path] = e.files;
    // Indexing the map gives 0 for a folder that is missing, so these checks fail cleanly; the
    // checks for absence use count() instead.
    EXPECT_EQ(got["keep"], 2u);  // f.txt and the link, which is not followed
    EXPECT_EQ(got["real"], 1u);
    // One f.txt from each of d1 to d8; the one in d9 lies too deep.
    EXPECT_EQ(got["d1"], 8u);
    EXPECT_EQ(got.count("d1/d2/d3/d4/d5/d6/d7/d8"), 1u);
    EXPECT_EQ(got.count("d1/d2/d3/d4/d5/d6/d7/d8/d9"), 0u);
    EXPECT_EQ(got.count("keep/node_modules") + got.count("keep/.hidden") + got.count("keep/build"), 0u);
}

TEST(Folders, TheWalkStopsAt20000Files) {
    test::Sandbox box;
    fs::path p = box / "many";
    // 25 folders of 900 files: every file counts in exactly one folder, below the cap.
    for (int d = 0; d < 25; ++d) {
        fs::path dir = p / ("d" + std::to_string(d));
        fs::create_directories(dir);
        // 25 times 900 makes 22500 files, safely over the limit of 20000. Empty ones will do,
        // because only their number matters.
        for (int i = 0; i < 900; ++i) {
            int fd = ::open((dir / std::to_string(i)).c_str(), O_CREAT | O_WRONLY, 0644);
            ASSERT_GE(fd, 0);
            ::close(fd);
        }
    }
    auto r = folders_of(p);
    ASSERT_TRUE(r) << r.error();
    std::uint64_t counted = 0;
    for (const auto& e : *r) counted += e.files;
    // Which folders are cut short depends on the order in which the walk reads them, so only the
    // sum is compared.
    EXPECT_EQ(counted, 20000u);
}

}  // namespace
}  // namespace tovrin::vcs
