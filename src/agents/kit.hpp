// The kit: the folder beside the application that holds the plugin marketplace, the design
// skills and commands, the run plugin and the checker's harness. Locating it, copying trees out
// of it, and rebuilding the agents' plugin folder (~/.tovrin/agent-plugin) from it with a
// version stamp that follows the content of the skills and commands.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "agents/browser.hpp"
#include "agents/launch.hpp"
#include "core/json.hpp"
#include "core/result.hpp"

namespace tovrin::agents {

namespace fs = std::filesystem;

// The application's resource folder: ../share/tovrin-studio beside the executable's folder when
// that folder exists (an installed layout), else the executable's own folder (a build tree).
std::optional<fs::path> resource_dir();

// <folder>/plugin/marketplace/.claude-plugin/marketplace.json is a regular file (links followed).
bool is_kit(const fs::path& folder);
// The first kit among TOVRIN_KIT (when set, even empty) and <resources>/tovrin-kit.
std::optional<fs::path> find_kit_in(const std::optional<fs::path>& resources);
// find_kit_in(resource_dir()).
std::optional<fs::path> find_kit();

// Copies every entry of `from` into `to` (created with its parents): folders (a link to a
// folder counts) recursively, files with their content and permissions over any file of the
// same name. Stops at the first failure, leaving what was copied. A link that leads back into a
// folder being copied (or into the copy itself) fails with the system's loop error instead of
// copying without end.
Status copy_dir(const fs::path& from, const fs::path& to);

// Appends every entry below `folder` that is not a folder, descending into folders and links to
// folders (each folder once along a path). Unreadable entries are skipped.
void files_under(const fs::path& folder, std::vector<fs::path>& list);
// The first 8 hexadecimal digits of a 64-bit FNV-1a hash over the relative paths and contents
// of the files of harness/skills and then harness/commands, each folder in path order.
std::string content_hash(const fs::path& kit);
// Copies every skill folder of `from` to <to>/tovrin-<name>, naming it in its SKILL.md.
Status prefixed_skills(const fs::path& from, const fs::path& to);
// Pretty JSON (two-space indent) and a line feed, replacing the file at `path` whole (its folder
// must exist); a failure names the path.
Status write_json_file(const fs::path& path, const Json& value);

// Rebuilds `target` from the kit: the marketplace with the skills and commands in its plugin,
// Gemini copies of the skills, the plugin's .mcp.json and the version stamp in both manifests.
// Answers the plugin folder <target>/plugins/tovrin.
Result<fs::path> materialise(const fs::path& kit, const fs::path& target, const Launch& launch,
                             const std::optional<BrowserEntry>& browser);

}  // namespace tovrin::agents
