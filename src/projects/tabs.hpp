// The interface's tab state, kept as opaque JSON in one file in the home folder.
#pragma once

#include <filesystem>

#include "core/json.hpp"
#include "core/result.hpp"

namespace tovrin::projects {

namespace fs = std::filesystem;

// TOVRIN_TABS_FILE when it is set, valid UTF-8 and not empty; otherwise .tovrin/tabs.json in
// the home folder ("no home folder" when there is none).
Result<fs::path> tabs_file();
// The stored value; null when the file is missing, unreadable, not UTF-8 or not JSON.
Result<Json> read_tabs();
// Replaces the file with `state` (object members in byte order), creating its folders.
Status write_tabs(const Json& state);

}  // namespace tovrin::projects
