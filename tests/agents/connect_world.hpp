// A world for the connection and browser tests: fake agent programs (claude, codex, gemini, npx)
// in a folder that a fake login shell reports as the person's search path, a temporary home
// folder, the fixture kit, a file standing in for Chrome, and the calls the fakes record.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/text.hpp"
#include "support/support.hpp"

namespace tovrin::agents::connect_test {

namespace fs = std::filesystem;
using tovrin::test::ScopedEnv;
using tovrin::test::TempDir;

inline fs::path fake(const std::string& name) { return fs::path(TOVRIN_FAKES_DIR) / "connect" / name; }
inline fs::path fixture_kit() { return fs::path(TOVRIN_TEST_DATA) / "kit"; }

// The login shell is asked once per process, so the folder it reports stays the same for every
// world of the process; each world empties it.
inline fs::path process_bin() {
    return fs::temp_directory_path() / ("tovrin-connect-" + std::to_string(::getpid())) / "bin";
}

struct World {
    TempDir t;
    fs::path bin = process_bin();
    fs::path home = t / "the home";  // a space, so shown command lines quote paths under it
    fs::path project = t / "project";
    fs::path state = t / "state";
    fs::path log = t / "calls.log";
    fs::path chrome = t / "chrome" / "chrome";
    ScopedEnv shell{"SHELL", fake("login-shell").string()};
    ScopedEnv login{"FAKE_LOGIN_PATH", bin.string()};
    // Nothing else on the search path: the machine's own npx must not be found.
    ScopedEnv path{"PATH", (t / "empty").string()};
    ScopedEnv home_env{"HOME", home.string()};
    ScopedEnv profile{"USERPROFILE", std::nullopt};
    ScopedEnv log_env{"FAKE_LOG", log.string()};
    ScopedEnv state_env{"FAKE_STATE", state.string()};
    ScopedEnv fail_env{"FAKE_FAIL", std::nullopt};
    ScopedEnv fail_text{"FAKE_FAIL_TEXT", std::nullopt};
    ScopedEnv already_env{"FAKE_ALREADY", std::nullopt};
    ScopedEnv install_env{"FAKE_INSTALL", std::nullopt};
    ScopedEnv kit{"TOVRIN_KIT", fixture_kit().string()};
    ScopedEnv chrome_env{"TOVRIN_CHROME", chrome.string()};
    ScopedEnv browser_env{"TOVRIN_BROWSER", std::nullopt};
    ScopedEnv headed_env{"TOVRIN_BROWSER_HEADED", std::nullopt};
    ScopedEnv browsers_env{"TOVRIN_BROWSERS_DIR", std::nullopt};
    ScopedEnv bin_env{"TOVRIN_BIN", std::nullopt};

    World() {
        fs::remove_all(bin);
        for (const auto& d : {bin, home, project, state, t / "empty"}) fs::create_directories(d);
        tovrin::test::write_file(chrome, "");
    }
    ~World() { fs::remove_all(bin.parent_path()); }

    // Puts fake programs on the search path under these names.
    void install(std::initializer_list<const char*> names) {
        for (const char* n : names) fs::create_symlink(fake("agent"), bin / n);
    }

    // The recorded calls, "name|arg|arg..." each.
    std::vector<std::string> calls() const {
        std::vector<std::string> out;
        if (!fs::exists(log)) return out;
        for (auto& l : split(tovrin::test::read_file(log), '\n'))
            if (!l.empty()) out.push_back(l);
        return out;
    }
    void forget_calls() const { fs::remove(log); }

    std::string root() const { return project.string(); }
    std::string plugin_dir() const { return (home / ".tovrin" / "agent-plugin").string(); }
};

}  // namespace tovrin::agents::connect_test
