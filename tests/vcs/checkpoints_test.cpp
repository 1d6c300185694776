/*
 * Runs checkpoints against real git repositories in a sandbox: naming, creating, listing,
 * restoring and backing up. A checkpoint is a commit under its own ref prefix that captures the
 * working files without moving HEAD, the index or a branch. A restore first makes a backup
 * checkpoint, then rewrites the files, so the backup's ref can be restored in turn to undo it. The
 * tests compare the state before and after each step, byte for byte where git offers no finer
 * check.
 */
#include "vcs/checkpoints.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>
#include <thread>

#include "repos.hpp"

namespace tovrin::vcs::checkpoints {
namespace {

using namespace std::chrono_literals;
using tovrin::test::read_file;
using tovrin::test::write_file;

// Every file under the folder (less .git) with its content.
std::map<std::string, std::string> files_of(const fs::path& root) {
    // The keys are paths relative to the root and the map is sorted, so two snapshots compare
    // directly and a failed comparison names the files.
    std::map<std::string, std::string> out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        if (it->path().filename() == ".git") {
            // Without this the iterator would still descend into .git, whose objects and refs
            // change with each checkpoint.
            it.disable_recursion_pending();
            continue;
        }
        if (it->is_regular_file()) out[it->path().lexically_relative(root).string()] = read_file(it->path());
    }
    return out;
}

// What a checkpoint must leave alone: status, the index file's bytes, HEAD and every branch.
struct Untouched {
    explicit Untouched(const fs::path& repo)
        : status(test::run_git(repo, {"status", "--porcelain", "--untracked-files=all"})),
          index(read_file(repo / ".git" / "index")),
          head(test::run_git(repo, {"rev-parse", "HEAD"})),
          branches(test::run_git(repo, {"for-each-ref", "refs/heads"})) {}
    bool operator==(const Untouched&) const = default;
    // Members are initialised in this order. git status may rewrite the index to refresh its file
    // times, so it has to run before the index bytes are read, or two equal states could compare
    // as different.
    std::string status, index, head, branches;
};

TEST(CheckpointNames, PlainNamesAndRefs) {
    // The rows mark the limits: 81 characters pass and 82 do not, the first must be a letter or a
    // digit, and two dots in a row, slashes, spaces and non-ASCII letters are refused.
    const std::pair<std::string, bool> names[] = {
        {std::string(81, 'a'), true}, {std::string(82, 'a'), false}, {"", false},     {".a", false},
        {"_a", false},                {"-a", false},                 {"a..b", false}, {"a/b", false},
        {"caf\xc3\xa9", false},       {"Turn-1.2_x", true},          {"9", true},     {"a b", false},
    };
    for (const auto& [name, ok] : names) EXPECT_EQ(plain_name(name), ok) << name;

    auto ok = parse_ref("refs/tovrin/checkpoints/t1/turn-3");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->first, "t1");
    EXPECT_EQ(ok->second, "turn-3");
    // In turn: the turn is missing, there is one part too many, the prefix is another one, the
    // thread name is not plain, and the thread is empty.
    for (const char* bad : {"refs/tovrin/checkpoints/t1", "refs/tovrin/checkpoints/a/b/c", "refs/heads/main",
                            "refs/tovrin/checkpoints/-x/y", "refs/tovrin/checkpoints//y"})
        EXPECT_EQ(parse_ref(bad).error(), std::string("not a checkpoint: ") + bad);
}

TEST(CheckpointLabel, WhitespaceCollapsedAndCutTo200Characters) {
    // E3 80 80 is the ideographic space U+3000, so whitespace beyond ASCII is collapsed too.
    EXPECT_EQ(clean_label("  fix \t the\n\nheader \xe3\x80\x80 now  "), "fix the header now");
    EXPECT_EQ(clean_label(" \n\t "), "");
    std::string long_label;
    for (int i = 0; i < 300; ++i) long_label += "\xc3\xa9";  // é, two bytes each
    // 300 characters are 600 bytes, and the 200 that are kept are 400. Counting bytes instead
    // would leave only 100 characters.
    EXPECT_EQ(clean_label(long_label), long_label.substr(0, 400));
}

TEST(Checkpoint, CreatingOneLeavesTheIndexHeadBranchesAndFilesAlone) {
    test::Sandbox box;
    auto repo = box.repo("r");
    box.commit_file(repo, "tracked.txt", "one\n");
    box.commit_file(repo, ".tovrin/canvas.json", "committed\n");
    // From here the repository gets one file in each state a snapshot has to handle: changed,
    // staged, untracked with a non-ASCII name, and both changed and new files under .tovrin.
    write_file(repo / "tracked.txt", "two\n");
    write_file(repo / "staged.txt", "staged\n");
    test::run_git(repo, {"add", "staged.txt"});
    write_file(repo / "README.md", "edited but not staged\n");
    write_file(repo / "new file \xc3\xa9.txt", "untracked\n");
    write_file(repo / ".tovrin" / "canvas.json", "changed since\n");
    write_file(repo / ".tovrin" / "session.json", "new\n");
    test::run_git(repo, {"branch", "side"});
    // Taken after all the setup, so that a difference later can only come from create.
    Untouched before(repo);
    auto files_before = files_of(repo);

    auto cp = create(repo, "thread-1", "turn-1", std::string("  first\tpass \n"));
    ASSERT_TRUE(cp) << cp.error();
    EXPECT_TRUE(Untouched(repo) == before);
    EXPECT_EQ(files_of(repo), files_before);

    EXPECT_EQ(cp->ref, "refs/tovrin/checkpoints/thread-1/turn-1");
    EXPECT_EQ(cp->label, "first pass");
    EXPECT_EQ(test::run_git(repo, {"rev-parse", cp->ref}), test::trimmed(cp->sha) + "\n");
    // The parent is HEAD, whose 40 hex digits are cut from the output line to drop its newline.
    // The label follows the title as a paragraph of its own, already collapsed to "first pass".
    EXPECT_EQ(test::run_git(repo, {"log", "-1", "--format=%P|%an|%cn|%B", cp->sha}),
              before.head.substr(0, 40) + "|Tovrin|Tovrin|tovrin checkpoint thread-1/turn-1 at " + cp->at +
                  "\n\nfirst pass\n\n");
    // A UTC time with milliseconds: 10 characters of date, the T, 12 of time and the Z.
    EXPECT_EQ(cp->at.size(), 24u);
    EXPECT_EQ(cp->at.back(), 'Z');
    // The snapshot holds the present files; .tovrin as HEAD has it.
    EXPECT_EQ(test::run_git(repo, {"show", cp->sha + ":tracked.txt"}), "two\n");
    EXPECT_EQ(test::run_git(repo, {"show", cp->sha + ":staged.txt"}), "staged\n");
    EXPECT_EQ(test::run_git(repo, {"show", cp->sha + ":README.md"}), "edited but not staged\n");
    EXPECT_EQ(test::run_git(repo, {"show", cp->sha + ":new file \xc3\xa9.txt"}), "untracked\n");
    EXPECT_EQ(test::run_git(repo, {"show", cp->sha + ":.tovrin/canvas.json"}), "committed\n");
    // The file exists in the folder but not in HEAD, and for .tovrin it is HEAD that counts, so
    // the snapshot must not have it.
    EXPECT_FALSE(test::git_succeeds(repo, {"cat-file", "-e", cp->sha + ":.tovrin/session.json"}));
    // No temporary folder is left behind.
    for (const auto& e : fs::directory_iterator(fs::temp_directory_path()))
        EXPECT_EQ(e.path().filename().string().find("tovrin-cp-" + std::to_string(::getpid()) + "-"), std::string::npos);
}

TEST(Checkpoint, AnEmptyRepositoryGivesACommitWithoutParent) {
    test::Sandbox box;
    auto repo = box.repo("r", false);
    write_file(repo / "a.txt", "a");
    auto cp = create(repo, "t", "1", std::nullopt);
    ASSERT_TRUE(cp) << cp.error();
    EXPECT_EQ(cp->label, "");
    // rev-list prints the commit followed by its parents, so a line with the commit alone means
    // that it has none.
    EXPECT_EQ(test::run_git(repo, {"rev-list", "--parents", "-n", "1", cp->sha}), cp->sha + "\n");
    EXPECT_EQ(test::run_git(repo, {"log", "-1", "--format=%B", cp->sha}), "tovrin checkpoint t/1 at " + cp->at + "\n\n");
    // HEAD must still name no commit: the checkpoint did not become the first commit of the
    // branch.
    EXPECT_FALSE(test::git_succeeds(repo, {"rev-parse", "--verify", "-q", "HEAD"}));
}

TEST(Checkpoint, RefusalsAndFailures) {
    test::Sandbox box;
    auto repo = box.repo("r");
    EXPECT_EQ(create(repo, "a/b", "1", std::nullopt).error(), "not a valid thread: a/b");
    EXPECT_EQ(create(repo, "t", "..", std::nullopt).error(), "not a valid turn: ..");
    // The sandbox folder itself is not a repository. Creating fails there, while listing gives an
    // empty list.
    EXPECT_FALSE(create(box.path(), "t", "1", std::nullopt));
    // An empty string is a thread name, and an invalid one. Only nullopt asks for all threads.
    EXPECT_EQ(list(repo, std::string()).error(), "not a valid thread: ");
}

TEST(Checkpoint, ListingIsNewestFirstPerThread) {
    test::Sandbox box;
    auto repo = box.repo("r");
    for (const char* turn : {"1", "2", "3"}) {
        ASSERT_TRUE(create(repo, "a", turn, std::string("turn ") + turn));
        // Times have millisecond precision, so the pause gives each checkpoint a time of its own
        // and makes the order certain.
        std::this_thread::sleep_for(5ms);
    }
    // Thread ab begins with the name of thread a, and must not appear when a is listed.
    ASSERT_TRUE(create(repo, "ab", "1", std::nullopt));
    auto second = create(repo, "a", "2", std::string("again"));  // replaces a/2 and is now the newest
    ASSERT_TRUE(second);
    // A ref with three parts is no checkpoint; a plain commit under the prefix shows its date.
    test::run_git(repo, {"update-ref", "refs/tovrin/checkpoints/a/b/c", "HEAD"});
    test::run_git(repo, {"update-ref", "refs/tovrin/checkpoints/z/plain", "HEAD"});

    auto a = list(repo, std::string("a"));
    ASSERT_TRUE(a) << a.error();
    // Turn 2 was replaced, not added, and a/b/c is passed over, which leaves turns 1, 2 and 3.
    ASSERT_EQ(a->size(), 3u);
    EXPECT_EQ((*a)[0].turn, "2");
    EXPECT_EQ((*a)[0].sha, second->sha);
    EXPECT_EQ((*a)[0].label, "again");
    EXPECT_EQ((*a)[0].at, second->at);
    EXPECT_EQ((*a)[1].turn, "3");
    EXPECT_EQ((*a)[1].label, "turn 3");
    EXPECT_EQ((*a)[2].turn, "1");
    EXPECT_EQ(dump_compact(to_json((*a)[0])), R"({"ref":"refs/tovrin/checkpoints/a/2","thread":"a","turn":"2","sha":")" +
                                                  second->sha + R"(","at":")" + second->at + R"(","label":"again"})");

    auto all = list(repo, std::nullopt);
    ASSERT_TRUE(all);
    // Three turns of a, one of ab and the plain commit under z.
    ASSERT_EQ(all->size(), 5u);
    auto plain = std::find_if(all->begin(), all->end(), [](const Checkpoint& c) { return c.thread == "z"; });
    ASSERT_NE(plain, all->end());
    // The plain commit has no checkpoint time in its message, so its committer date is shown
    // instead.
    EXPECT_EQ(plain->at, test::trimmed(test::run_git(repo, {"log", "-1", "--format=%cI", "HEAD"})));

    EXPECT_EQ(dump_compact(to_json(list(box.path(), std::nullopt).value())), "[]");
}

TEST(Checkpoint, EqualTimesKeepRefNameOrder) {
    test::Sandbox box;
    auto repo = box.repo("r");
    std::string head = test::trimmed(test::run_git(repo, {"rev-parse", "HEAD"}));
    std::string tree = test::trimmed(test::run_git(repo, {"rev-parse", "HEAD^{tree}"}));
    for (const char* turn : {"b", "a", "c"}) {
        // The commits are made by hand because create would stamp them with the current time.
        // Their common time in the message leaves only the ref name to decide the order, and the
        // refs are created as b, a, c so that creation order cannot pass for it.
        std::string sha = test::trimmed(test::run_git(
            repo, {"commit-tree", tree, "-p", head, "-m", "tovrin checkpoint t/x at 2025-01-01T00:00:00.000Z"}));
        test::run_git(repo, {"update-ref", std::string("refs/tovrin/checkpoints/t/") + turn, sha});
    }
    auto l = list(repo, std::string("t"));
    ASSERT_TRUE(l);
    ASSERT_EQ(l->size(), 3u);
    EXPECT_EQ((*l)[0].turn + (*l)[1].turn + (*l)[2].turn, "abc");
    EXPECT_EQ((*l)[0].at, "2025-01-01T00:00:00.000Z");
}

TEST(Restore, RefusesUnsavedChangesWithTheExactText) {
    test::Sandbox box;
    auto repo = box.repo("r");
    auto cp = create(repo, "t", "1", std::nullopt);
    ASSERT_TRUE(cp);
    // Changes under .tovrin do not count as unsaved work: two files are written here, yet the
    // message speaks of one.
    write_file(repo / ".tovrin" / "canvas.json", "{}");
    write_file(repo / "README.md", "changed\n");
    EXPECT_EQ(restore(repo, cp->ref, false).error(),
              "unsaved changes: 1 file changed since the last commit. Restoring replaces them; a backup checkpoint is "
              "made first. Ask the person, then restore with force.");
    write_file(repo / "new.txt", "x");
    // The first 41 characters are enough to show the count and the plural.
    EXPECT_EQ(restore(repo, cp->ref, false).error().substr(0, 41), "unsaved changes: 2 files changed since th");
    EXPECT_EQ(read_file(repo / "README.md"), "changed\n");
    // A refusal must come before the backup, so the only checkpoint is still the one made above.
    EXPECT_EQ(list(repo, std::nullopt)->size(), 1u);

    // Force overrides the check for unsaved changes, not the check of the ref.
    EXPECT_EQ(restore(repo, "refs/heads/main", true).error(), "not a checkpoint: refs/heads/main");
    EXPECT_EQ(restore(repo, "refs/tovrin/checkpoints/t/9", true).error(),
              "no such checkpoint: refs/tovrin/checkpoints/t/9");
}

TEST(Restore, ForcedRestoreBacksUpRemovesUntrackedFilesAndCanBeUndone) {
    test::Sandbox box;
    auto repo = box.repo("r");
    write_file(repo / ".gitignore", "*.log\n");
    box.commit_file(repo, "keep.txt", "v1\n");
    box.commit_file(repo, "gone-later.txt", "tracked\n");
    write_file(repo / "held.txt", "held at checkpoint\n");  // untracked, taken by the checkpoint
    auto cp = create(repo, "t", "1", std::string("start"));
    ASSERT_TRUE(cp) << cp.error();

    // Work after the checkpoint.
    write_file(repo / "keep.txt", "v2\n");
    // The file leaves the index, the folder and, with the commit, HEAD as well. Only the
    // checkpoint still has it, so its return shows that the restore reads from there.
    test::run_git(repo, {"rm", "-q", "--cached", "gone-later.txt"});
    fs::remove(repo / "gone-later.txt");
    test::run_git(repo, {"commit", "-q", "-m", "drop a file"});
    write_file(repo / "held.txt", "changed after\n");
    write_file(repo / "caf\xc3\xa9 \xe2\x98\x95.txt", "non-ASCII name\n");
    write_file(repo / "sub dir" / "extra.txt", "extra\n");
    write_file(repo / "debug.log", "ignored\n");
    write_file(repo / ".tovrin" / "canvas.json", "{\"mine\":true}\n");
    // The raw bytes are read after the last git command of the setup, so the comparison below
    // covers the restore alone.
    const std::string index_before = read_file(repo / ".git" / "index");
    const std::string head_before = test::run_git(repo, {"rev-parse", "HEAD"});
    auto files_before = files_of(repo);

    auto r = restore(repo, cp->ref, true);
    ASSERT_TRUE(r) << r.error();
    ASSERT_TRUE(r->backup);
    EXPECT_EQ(dump_compact(to_json(*r)), "{\"ref\":\"" + cp->ref + "\",\"backup\":\"" + *r->backup +
                                             "\",\"removed\":[\"caf\xc3\xa9 \xe2\x98\x95.txt\",\"sub dir/extra.txt\"]}");
    // Only files that are absent from the checkpoint and not ignored are removed. held.txt is
    // untracked as well, but the checkpoint has it, so it goes back to its earlier content.
    EXPECT_EQ(r->removed, (std::vector<std::string>{"caf\xc3\xa9 \xe2\x98\x95.txt", "sub dir/extra.txt"}));
    EXPECT_FALSE(fs::exists(repo / "caf\xc3\xa9 \xe2\x98\x95.txt"));
    EXPECT_FALSE(fs::exists(repo / "sub dir" / "extra.txt"));
    EXPECT_EQ(read_file(repo / "keep.txt"), "v1\n");
    EXPECT_EQ(read_file(repo / "gone-later.txt"), "tracked\n");
    EXPECT_EQ(read_file(repo / "held.txt"), "held at checkpoint\n");
    // An ignored file is in neither snapshot, so the restore must leave it; the backup could not
    // bring it back.
    EXPECT_EQ(read_file(repo / "debug.log"), "ignored\n");
    EXPECT_EQ(read_file(repo / ".tovrin" / "canvas.json"), "{\"mine\":true}\n");
    EXPECT_EQ(read_file(repo / ".git" / "index"), index_before);
    EXPECT_EQ(test::run_git(repo, {"rev-parse", "HEAD"}), head_before);

    // The backup: in the restored checkpoint's thread, named for the moment, labelled for the ref.
    auto backup_names = parse_ref(*r->backup);
    ASSERT_TRUE(backup_names);
    EXPECT_EQ(backup_names->first, "t");
    EXPECT_EQ(backup_names->second.rfind("before-restore-", 0), 0u);
    auto listed = list(repo, std::string("t"));
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 2u);
    EXPECT_EQ((*listed)[0].ref, *r->backup);
    EXPECT_EQ((*listed)[0].label, "before restoring t/1");

    // Restoring the backup brings the files back as they were.
    auto undo = restore(repo, *r->backup, true);
    ASSERT_TRUE(undo) << undo.error();
    // Holds for the whole folder: the removed files come back from the backup, while debug.log and
    // .tovrin were not touched in either direction.
    EXPECT_EQ(files_of(repo), files_before);
    // The undo makes a backup of its own under another name, so the first backup remains and the
    // undo can itself be undone.
    EXPECT_NE(*undo->backup, *r->backup);
}

TEST(Restore, ACleanProjectNeedsNoForceAndStillMakesABackup) {
    test::Sandbox box;
    auto repo = box.repo("r");
    auto cp = create(repo, "t", "1", std::nullopt);
    ASSERT_TRUE(cp);
    // With no unsaved changes the restore goes ahead without force, but it still makes its backup.
    auto r = restore(repo, cp->ref, false);
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE(r->removed.empty());
    const std::string turn = parse_ref(*r->backup)->second;
    // "before-restore-", the UTC date and time to the second, then the milliseconds.
    ASSERT_EQ(turn.size(), 34u) << turn;
    EXPECT_EQ(turn[23], 'T');
    EXPECT_EQ(turn[30], '.');
    EXPECT_EQ(list(repo, std::string("t"))->size(), 2u);
}

TEST(Restore, BackupsInTheSameMillisecondGetNamesOfTheirOwn) {
    test::Sandbox box;
    auto repo = box.repo("r");
    // The time is passed in, so the three calls are sure to collide on the same name.
    const std::int64_t at = 1735689600123;  // 2025-01-01T00:00:00.123Z
    auto first = backup(repo, "t", "t/1", at);
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(first->turn, "before-restore-20250101T000000.123");
    EXPECT_EQ(first->label, "before restoring t/1");
    // The new file gives the second backup another tree, and so another sha. Had it overwritten
    // the first ref, the check at the end would notice.
    write_file(repo / "later.txt", "x");
    auto second = backup(repo, "t", "t/1", at);
    ASSERT_TRUE(second) << second.error();
    auto third = backup(repo, "t", "t/1", at);
    ASSERT_TRUE(third) << third.error();
    // The first name has no number, so counting starts at 2, and each call takes the next free
    // one.
    EXPECT_EQ(second->turn, "before-restore-20250101T000000.123-2");
    EXPECT_EQ(third->turn, "before-restore-20250101T000000.123-3");
    // The first backup still names the state it took.
    EXPECT_EQ(test::trimmed(test::run_git(repo, {"rev-parse", first->ref})), first->sha);
    EXPECT_NE(first->sha, second->sha);
    EXPECT_EQ(list(repo, std::string("t"))->size(), 3u);
}

}  // namespace
}  // namespace tovrin::vcs::checkpoints
