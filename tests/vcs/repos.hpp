// Temporary git repositories for the version-control tests: real git, with the machine's own
// configuration kept out (HOME and GIT_CONFIG_GLOBAL point into the temporary folder).
#pragma once

#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "support/support.hpp"

namespace tovrin::vcs::test {

namespace fs = std::filesystem;

// Runs real git in `dir` and answers its standard output; a failure fails the test.
std::string run_git(const fs::path& dir, const std::vector<std::string>& args);
// The same, answering whether it succeeded and leaving the test alone.
bool git_succeeds(const fs::path& dir, const std::vector<std::string>& args);
std::string trimmed(const std::string& s);

// A folder or file of the fakes for these tests (tests/fakes/vcs/<rel>).
fs::path fake(const std::string& rel);
// `folder` followed by this process's PATH.
std::string path_with(const fs::path& folder);

// A scratch area with its own HOME and an empty global git configuration. `SHELL` names no
// program, so the child search path is this process's PATH and the fixed folders.
class Sandbox {
public:
    Sandbox();
    const fs::path& path() const { return dir_.path(); }
    fs::path operator/(const std::string& rel) const { return dir_.path() / rel; }

    // A repository on branch "main" with an identity, optionally with a first commit.
    fs::path repo(const std::string& name, bool with_commit = true);
    // A bare repository set as origin of `repo` and pushed to (main, with upstream).
    fs::path origin_for(const fs::path& repo, const std::string& name = "origin.git");
    // Writes a file and commits it on the current branch.
    void commit_file(const fs::path& repo, const std::string& rel, const std::string& content,
                     const std::string& message = "change");

private:
    tovrin::test::TempDir dir_;
    std::vector<std::unique_ptr<tovrin::test::ScopedEnv>> env_;
};

}  // namespace tovrin::vcs::test
