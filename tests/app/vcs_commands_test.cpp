// The version-control rows of the command table, called through the dispatcher on a real
// repository: arguments by key, the project folder checked after the arguments are read.
#include <gtest/gtest.h>

#include <future>

#include "app/dispatch.hpp"
#include "support/support.hpp"

namespace tovrin::app {
namespace {

using namespace std::chrono_literals;

// Each call builds its own App and Dispatcher, so nothing passes from one command to the next in
// memory; later calls see earlier ones through the repository on disk. The answer comes through a
// callback, and the promise turns it into a plain return value.
Outcome call(const std::string& name, const Json& args) {
    App app(std::make_shared<test::RecordingSink>());
    Dispatcher d(app);
    std::promise<Outcome> p;
    auto f = p.get_future();
    // A false return means the name was not taken up and no answer will follow, so waiting on the
    // future would be pointless.
    if (!d.dispatch(name, args, {}, [&p](Outcome o) { p.set_value(std::move(o)); })) return fail("unknown");
    if (f.wait_for(60s) != std::future_status::ready) return fail("no answer");
    return f.get();
}

class VcsCommands : public ::testing::Test {
protected:
    void SetUp() override {
        // The identity has to be on disk before the commit below, because git refuses to commit
        // without a name and email. GIT_CONFIG_GLOBAL points here.
        test::write_file(dir.path() / "gitconfig", "[user]\n\tname = T\n\temail = t@example.test\n");
        std::filesystem::create_directories(repo());
        // Naming the branch `main` keeps the expected answers independent of git's configured
        // default branch.
        test::sh("cd '" + repo().string() +
                 "' && git init -q -b main && echo hi > a.txt && git add a.txt && git commit -q -m first");
    }
    std::filesystem::path repo() const { return dir.path() / "r"; }
    // Declared ahead of the environment overrides, since their initialisers call dir.str() and
    // members are built in order of declaration.
    test::TempDir dir;
    test::ScopedEnv home{"HOME", dir.str()};
    test::ScopedEnv config{"GIT_CONFIG_GLOBAL", dir.str() + "/gitconfig"};
    test::ScopedEnv shell{"SHELL", "/nonexistent/shell"};
};

TEST_F(VcsCommands, StatusCheckpointsAndRestoreByKey) {
    const std::string root = repo().string();
    // A null branch is accepted and the answer describes the branch that is checked out.
    auto status = call("git_status", {{"root", root}, {"branch", nullptr}});
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(status->at("branch"), "main");
    EXPECT_EQ(status->at("checkedOut"), true);

    auto info = call("repo_info", {{"root", root}});
    ASSERT_TRUE(info) << info.error();
    EXPECT_EQ(info->at("branches"), OJson::array({"main"}));

    // The checkpoint captures a.txt as "hi\n", before the next line changes it.
    auto made = call("create_checkpoint", {{"root", root}, {"thread", "t"}, {"turn", "1"}});
    ASSERT_TRUE(made) << made.error();
    test::write_file(repo() / "a.txt", "changed\n");
    // With a null thread the listing still finds the checkpoint made under thread "t".
    auto listed = call("list_checkpoints", {{"root", root}, {"thread", nullptr}});
    ASSERT_TRUE(listed) << listed.error();
    ASSERT_EQ(listed->size(), 1u);
    auto refused = call("restore_checkpoint", {{"root", root}, {"checkpoint", made->at("ref")}, {"force", false}});
    // rfind with position 0 is a prefix test, so whatever follows the file count may vary.
    EXPECT_EQ(refused.error().rfind("unsaved changes: 1 file changed", 0), 0u) << refused.error();
    auto restored = call("restore_checkpoint", {{"root", root}, {"checkpoint", made->at("ref")}, {"force", true}});
    ASSERT_TRUE(restored) << restored.error();
    EXPECT_EQ(test::read_file(repo() / "a.txt"), "hi\n");

    // The checkpoint held the same content as the commit, so after the restore the diff is an
    // empty string.
    auto diff = call("git_diff", {{"root", root}});
    ASSERT_TRUE(diff) << diff.error();
    EXPECT_EQ(*diff, "");
    EXPECT_TRUE(call("checkout", {{"root", root}, {"branch", "main"}})->is_null());
}

// The first call has two faults, a missing message and a relative root, and the missing message
// wins. Once the message is given, the same root is reported.
TEST_F(VcsCommands, ArgumentsAreReadBeforeTheFolderIsChecked) {
    EXPECT_EQ(call("git_commit", {{"root", "relative"}, {"all", true}}).error(),
              "invalid args `message` for command `git_commit`: command git_commit missing required key message");
    EXPECT_EQ(call("git_commit", {{"root", "relative"}, {"message", "m"}, {"all", true}}).error(),
              "the project path is not absolute: relative");
    // The root is valid here, so the refusal comes from reading -1 as an unsigned number.
    EXPECT_EQ(call("pr_merge", {{"root", repo().string()}, {"number", -1}, {"method", "merge"}}).error(),
              "invalid args `number` for command `pr_merge`: invalid value: integer `-1`, expected u64");
    EXPECT_EQ(call("folders", {{"root", (dir.path() / "missing").string()}}).error(),
              "not a folder: " + (dir.path() / "missing").string());
}

}  // namespace
}  // namespace tovrin::app
