// A world for the connection and browser tests: fake agent programs (claude, codex, gemini, npx)
// in a folder that a fake login shell reports as the person's search path, a temporary home
// folder, the fixture kit, a file standing in for Chrome, and the calls the fakes record.
#pragma once

#include "core/text.hpp"
#include "support/machine.hpp"

namespace tovrin::agents::connect_test {

namespace fs = std::filesystem;
using tovrin::test::ScopedEnv;
using tovrin::test::TempDir;

inline fs::path fake(const std::string& name) { return tovrin::test::fake_program("connect/" + name); }
inline fs::path fixture_kit() { return fs::path(TOVRIN_TEST_DATA) / "kit"; }

// A home with a space in its name, so shown command lines quote paths under it, and nothing but
// an empty folder on PATH, so the machine's own npx is not found.
inline tovrin::test::FakeMachine::Options world_machine() {
    tovrin::test::FakeMachine::Options o;
    o.home = "the home";
    o.path = "/nonexistent/empty";
    return o;
}

struct World : tovrin::test::FakeMachine {
    fs::path project = t / "project";
    fs::path state = t / "state";
    fs::path log = t / "calls.log";
    fs::path chrome = t / "chrome" / "chrome";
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

    World() : FakeMachine(world_machine()) {
        for (const auto& d : {project, state}) fs::create_directories(d);
        tovrin::test::write_file(chrome, "");
    }

    // Puts fake programs on the search path under these names.
    void install(std::initializer_list<const char*> names) const {
        for (const char* n : names) put(fake("agent"), n);
    }

    // The recorded calls, "name|arg|arg..." each.
    std::vector<std::string> calls() const { return tovrin::test::file_lines(log); }
    void forget_calls() const { fs::remove(log); }

    std::string root() const { return project.string(); }
    std::string plugin_dir() const { return (home / ".tovrin" / "agent-plugin").string(); }
};

}  // namespace tovrin::agents::connect_test
