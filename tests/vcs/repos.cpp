/*
 * Runs git as a child process to build the repositories the tests work on. A Sandbox first
 * replaces the environment that later git calls inherit, so it has to exist before the helpers are
 * used. Its methods then go through run_git, which turns a failed step into a test failure.
 */
#include "repos.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include "core/env.hpp"
#include "core/process.hpp"
#include "core/text.hpp"

namespace tovrin::vcs::test {

namespace {

proc::RunResult git_run(const fs::path& dir, const std::vector<std::string>& args) {
    proc::Command cmd;
    cmd.program = "git";
    cmd.args = {"-C", dir.string()};
    cmd.args.insert(cmd.args.end(), args.begin(), args.end());
    return proc::run(cmd);
}

}  // namespace

std::string run_git(const fs::path& dir, const std::vector<std::string>& args) {
    auto r = git_run(dir, args);
    // ADD_FAILURE is not fatal: the test goes on, and the caller gets whatever git printed before
    // it failed.
    if (!r.success()) ADD_FAILURE() << "git " << join(args, " ") << " failed: " << r.err;
    return r.out;
}

bool git_succeeds(const fs::path& dir, const std::vector<std::string>& args) { return git_run(dir, args).success(); }

std::string trimmed(const std::string& s) { return std::string(trim(s)); }

fs::path fake(const std::string& rel) { return fs::path(TOVRIN_FAKES_DIR) / "vcs" / rel; }

std::string path_with(const fs::path& folder) {
    std::string p = folder.string();
    p += ":";
    p += env_get("PATH").value_or("");
    return p;
}

Sandbox::Sandbox() {
    tovrin::test::write_file(dir_.path() / "gitconfig", "");
    auto set = [&](const char* name, std::optional<std::string> value) {
        env_.push_back(std::make_unique<tovrin::test::ScopedEnv>(name, std::move(value)));
    };
    set("HOME", dir_.str());
    set("GIT_CONFIG_GLOBAL", (dir_.path() / "gitconfig").string());
    set("GIT_CONFIG_NOSYSTEM", "1");
    set("SHELL", "/nonexistent/shell");
    // An inherited GIT_DIR would override the folder given with -C, and the author and committer
    // variables would win over the identity that repo() configures.
    for (const char* v : {"GIT_DIR", "GIT_WORK_TREE", "GIT_INDEX_FILE", "GIT_OBJECT_DIRECTORY", "GIT_AUTHOR_NAME",
                          "GIT_AUTHOR_EMAIL", "GIT_COMMITTER_NAME", "GIT_COMMITTER_EMAIL", "TOVRIN_GIT_TIMEOUT_MS",
                          "TOVRIN_GH_BIN", "TOVRIN_GH_TIMEOUT_MS"})
        set(v, std::nullopt);
}

fs::path Sandbox::repo(const std::string& name, bool with_commit) {
    fs::path r = dir_.path() / name;
    fs::create_directories(r);
    run_git(r, {"init", "-q", "-b", "main"});
    run_git(r, {"config", "user.name", "Test Person"});
    run_git(r, {"config", "user.email", "person@example.test"});
    run_git(r, {"config", "commit.gpgsign", "false"});
    // Without this commit main has no ref yet, so origin_for would have nothing to push.
    if (with_commit) commit_file(r, "README.md", "hello\n", "first");
    return r;
}

fs::path Sandbox::origin_for(const fs::path& repo, const std::string& name) {
    fs::path o = dir_.path() / name;
    run_git(dir_.path(), {"init", "-q", "--bare", "-b", "main", o.string()});
    run_git(repo, {"remote", "add", "origin", o.string()});
    // The push also creates refs/remotes/origin/main in the repository.
    run_git(repo, {"push", "-q", "-u", "origin", "main"});
    return o;
}

void Sandbox::commit_file(const fs::path& repo, const std::string& rel, const std::string& content,
                          const std::string& message) {
    tovrin::test::write_file(repo / rel, content);
    // The "--" keeps a name with a leading dash from being read as an option.
    run_git(repo, {"add", "--", rel});
    run_git(repo, {"commit", "-q", "-m", message});
}

}  // namespace tovrin::vcs::test
