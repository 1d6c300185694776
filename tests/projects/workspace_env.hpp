// A fake machine for workspace tests with the application data folder, the projects folder,
// and a git that reads only a configuration file of the test's own (with no user identity, and
// no guessing one from the machine).
#pragma once

#include <string>

#include "support/machine.hpp"
#include "support/support.hpp"

namespace tovrin::test {

struct WorkspaceEnv : FakeMachine {
    fs::path data = t / "data";
    fs::path projects = t / "projects";
    fs::path gitconfig = t / "gitconfig";
    ScopedEnv e_data{"XDG_DATA_HOME", data.string()};
    ScopedEnv e_projects{"TOVRIN_PROJECTS_DIR", projects.string()};
    ScopedEnv e_tabs{"TOVRIN_TABS_FILE", std::nullopt};
    ScopedEnv e_config{"XDG_CONFIG_HOME", (t / "config").string()};
    ScopedEnv e_nosystem{"GIT_CONFIG_NOSYSTEM", "1"};
    ScopedEnv e_global{"GIT_CONFIG_GLOBAL", gitconfig.string()};
    ScopedEnv e_email{"EMAIL", std::nullopt};
    ScopedEnv e_an{"GIT_AUTHOR_NAME", std::nullopt};
    ScopedEnv e_ae{"GIT_AUTHOR_EMAIL", std::nullopt};
    ScopedEnv e_cn{"GIT_COMMITTER_NAME", std::nullopt};
    ScopedEnv e_ce{"GIT_COMMITTER_EMAIL", std::nullopt};

    WorkspaceEnv() { write_file(gitconfig, "[user]\n\tuseConfigOnly = true\n"); }

    // `git -C folder <args>` output, for checks.
    static std::string git_out(const fs::path& folder, const std::string& args) {
        return sh("git -C '" + folder.string() + "' " + args + " 2>&1");
    }
};

}  // namespace tovrin::test
