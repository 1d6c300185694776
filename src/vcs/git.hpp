// The git runner: every git command of the version-control operations (and of workspace
// creation) starts `git -C <folder> ...` as a child, waits for it under a time limit read from
// TOVRIN_GIT_TIMEOUT_MS and answers its output or its error text. `output_within` is the
// time-limited waiting itself, shared with the gh runner.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/process.hpp"
#include "core/result.hpp"

namespace tovrin::vcs {

namespace fs = std::filesystem;

// A child that ran to its end: how it ended and every byte of its two outputs.
struct Finished {
    proc::ExitStatus status;
    std::string out;
    std::string err;
};

// Runs the command with standard input empty and both outputs collected, polling every 15 ms;
// at the limit its process group is killed. Errors: "could not run {label}: {error}",
// "could not wait for {label}: {error}", "{label} took longer than {seconds} seconds and was
// stopped.".
Result<Finished> output_within(const proc::Command& cmd, std::chrono::milliseconds limit,
                               const std::string& label);

// The limit a variable gives in milliseconds (digits with an optional leading "+", above 0),
// else the fallback.
std::chrono::milliseconds limit(const char* variable, std::chrono::milliseconds fallback);

// `git -c core.fsmonitor=false -C <folder> <args...>` with PATH = child_path() and
// GIT_TERMINAL_PROMPT=0; "git" is looked up on that PATH. The fsmonitor setting keeps a
// repository's own configuration from starting a program on every query.
proc::Command git_command(const fs::path& folder, const std::vector<std::string>& args);

// Standard output (invalid UTF-8 replaced, not trimmed) when git exits 0; otherwise its
// standard error trimmed, or the runner's message. Labelled "git <first argument>".
Result<std::string> git(const fs::path& folder, const std::vector<std::string>& args);

// The arguments followed by "--", "." and ":(exclude).tovrin": the folder git runs in, less
// the application's own folder.
std::vector<std::string> scoped(std::vector<std::string> args);

// Output cut at every NUL, empty pieces dropped (file lists printed with -z).
std::vector<std::string> nul_items(std::string_view out);
// Lines: cut at every "\n", a "\r" before it dropped; a last line without "\n" counts too.
std::vector<std::string> text_lines(std::string_view out);
// The number of entries of `status --porcelain -z` output (a rename or copy takes two fields).
std::size_t status_entries(std::string_view out);

}  // namespace tovrin::vcs
