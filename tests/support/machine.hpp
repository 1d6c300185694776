// A fake machine for tests that start outside programs: a temporary home folder, a folder of
// programs that the fake login shell (tests/fakes/login-shell) reports as the person's search
// path, and the process's own PATH, each set for the machine's lifetime.
//
// The login search path is read once per process, so the programs folder is the same for every
// machine of a process; each machine empties it when made and removes it when gone.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "support/support.hpp"

namespace tovrin::test {

// A program of tests/fakes, by its path below that folder ("runs/claude", "login-shell").
fs::path fake_program(const std::string& rel);

class FakeMachine {
public:
    struct Options {
        std::string home = "home";        // the home folder's name in the temporary folder
        std::optional<std::string> path;  // the process's PATH; "/usr/bin:/bin" when not given
    };

    FakeMachine() : FakeMachine(Options{}) {}
    explicit FakeMachine(Options options);
    ~FakeMachine();
    FakeMachine(const FakeMachine&) = delete;
    FakeMachine& operator=(const FakeMachine&) = delete;

    TempDir t;
    const fs::path bin;   // on the login search path
    const fs::path home;  // HOME

    // Links `program` into the programs folder as `name`.
    void put(const fs::path& program, const std::string& name) const;

private:
    ScopedEnv shell_;
    ScopedEnv login_;
    ScopedEnv home_env_;
    ScopedEnv path_;
};

}  // namespace tovrin::test
