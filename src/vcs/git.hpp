// The git runner: every git command of the application goes through it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace tovrin::vcs {

namespace fs = std::filesystem;

// Runs `git -c core.fsmonitor=false -C <folder> <args...>` with the child search path, GIT_TERMINAL_PROMPT=0 and no
// standard input, under a time limit (TOVRIN_GIT_TIMEOUT_MS, else 60 s). Answers git's standard
// output (invalid UTF-8 replaced, not trimmed) when git succeeds; otherwise its standard error
// trimmed, or why it could not run, could not be waited for, or was stopped at the limit.
Result<std::string> git(const fs::path& folder, const std::vector<std::string>& args);

}  // namespace tovrin::vcs
