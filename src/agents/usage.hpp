// Claude Code's plan usage: its usage command's raw output for the interface, and the usage
// file where the interface keeps what it made of it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/json.hpp"
#include "core/result.hpp"

namespace tovrin::agents {

// usage.json in $TOVRIN_HOME (when set and not empty), else in ~/.tovrin; nothing without a home.
std::optional<std::filesystem::path> usage_path();
// "providers-active" beside the usage file, or nothing.
std::optional<std::filesystem::path> marker_path();

// `claude -p /usage --output-format stream-json --verbose` in the temporary folder: its whole
// output when it exits 0 within 60 s, else nothing (also when claude is not installed).
std::optional<std::string> agent_usage_raw();

// Stores the text, unchanged, as the usage file once it parses as JSON.
Status write_usage(const std::string& json);

// The usage file ($TOVRIN_USAGE_FILE when set) as JSON, or null when it is missing, unreadable
// or not JSON. Fails only with "no home folder".
Result<OJson> read_usage();

}  // namespace tovrin::agents
