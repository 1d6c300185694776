/*
 * Keeps one programs folder per process, named after its process id, and points the shell, home
 * and path variables at it; the destructor deletes it before those variables get their old values
 * back.
 */
#include "support/machine.hpp"

#include <unistd.h>

namespace tovrin::test {

namespace {

fs::path process_bin() {
    return fs::temp_directory_path() / ("tovrin-machine-" + std::to_string(::getpid())) / "bin";
}

}  // namespace

fs::path fake_program(const std::string& rel) { return fs::path(TOVRIN_FAKES_DIR) / rel; }

FakeMachine::FakeMachine(Options options)
    : bin(process_bin()),
      home(t / options.home),
      shell_("SHELL", fake_program("login-shell").string()),
      login_("FAKE_LOGIN_PATH", bin.string()),
      home_env_("HOME", home.string()),
      path_("PATH", options.path.value_or("/usr/bin:/bin")) {
    // Links left under a reused process id would make create_symlink in put() throw.
    fs::remove_all(bin);
    fs::create_directories(bin);
    fs::create_directories(home);
}

FakeMachine::~FakeMachine() {
    std::error_code ec;
    fs::remove_all(bin.parent_path(), ec);
}

void FakeMachine::put(const fs::path& program, const std::string& name) const {
    fs::create_symlink(program, bin / name);
}

}  // namespace tovrin::test
