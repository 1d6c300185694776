// The environment outside programs get: the search path (the person's login-shell path first),
// program lookup on it, two short-lived runners under a wall-clock limit, and the removal of a
// surrounding agent session's variables.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "core/process.hpp"

namespace tovrin {

namespace fs = std::filesystem;

// A variable of the application's environment, when it is set and valid UTF-8 text.
std::optional<std::string> process_env(const std::string& name);

// The person's login-shell search path, read once per process ($SHELL -lc, 5 s).
const std::string& login_path();

// Keeps entries that are not empty and not seen before, in order.
std::vector<std::string> unique_entries(const std::vector<std::string>& entries);

// Login-shell path, then PATH, then ~/.local/bin, /opt/homebrew/bin, /usr/local/bin.
std::string child_path();
// child_path() split at ":".
std::vector<std::string> child_path_dirs();

// The first <folder>/<name> that is an executable regular file (symbolic links followed,
// answered under the link's own path).
std::optional<fs::path> find_in(const std::vector<std::string>& folders, const std::string& name);

// A command with PATH set to child_path().
proc::Command child_command(const std::string& program, std::vector<std::string> args);

// Standard output of a run that exits 0 before the limit; nothing otherwise.
std::optional<std::string> capture(const proc::Command& cmd, std::chrono::milliseconds limit);

struct ProbeOut {
    std::optional<int> code;
    std::string out;  // standard output followed by standard error
    bool not_found = false;
};

ProbeOut probe(const fs::path& program, const std::vector<std::string>& args,
               std::chrono::milliseconds limit, const std::optional<fs::path>& folder = {});

// The names among `names` to remove for a child of an agent session.
std::vector<std::string> host_session_vars(const std::vector<std::string>& names, bool host_session);
// Removes those variables from the command's environment.
void without_host_session(proc::Command& cmd);

template <>
struct JsonCodec<ProbeOut> {
    static OJson write(const ProbeOut& p);
};

}  // namespace tovrin
