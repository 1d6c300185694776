// Where the person's projects come from: new workspaces with an empty canvas and a first
// commit, the recent list in the application data folder, picked folders and saved exports.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "model/record.hpp"

namespace tovrin::projects {

namespace fs = std::filesystem;

// A project the application knows: its folder as path text, exactly as obtained (never
// resolved), and its display name.
struct Project {
    std::string root;
    std::string name;
    bool operator==(const Project&) const = default;
};

// The recent list keeps this many entries, newest first.
inline constexpr std::size_t kRecentMax = 12;
// The committer address of a workspace's first commit when git knows none.
inline constexpr const char* kFallbackEmail = "workspace@" TOVRIN_BUNDLE_ID;

// "recent-projects.json" in the data folder, which is created (with its ancestors) first.
Result<fs::path> recent_path(const fs::path& data_dir);
// The whole list; a missing, unreadable or malformed file reads as empty.
std::vector<Project> read_recent(const fs::path& file);
// The list with `project` first, no other entry with its root, at most kRecentMax entries.
std::vector<Project> remember_list(std::vector<Project> list, const Project& project);
// Puts `project` first in the list file. One writer at a time in this process, so concurrent
// writers lose no entry.
Status remember(const fs::path& file, const Project& project);

// The project of a folder: its path as text and its last component as the name.
Project project_for(const fs::path& folder);

// TOVRIN_PROJECTS_DIR when set and not empty, else "Tovrin" in the home folder; it must be an
// absolute path.
Result<fs::path> projects_dir();
// Refuses a folder whose nearest existing ancestor (itself included) lies in a git repository.
Status refuse_inside_repo(const fs::path& folder);

// The given name trimmed, or the first of "Untitled", "Untitled 2", ... no recent entry has.
std::string display_name(const std::optional<std::string>& name, const std::vector<Project>& recent);
// Lower case ASCII letters and digits with single "-" between runs, at most 48 characters,
// "untitled" when nothing is left.
std::string folder_name(std::string_view display);

// Makes a new workspace in `dir`: claims a free folder (name, name-2, name-3, ...), writes the
// empty canvas and, where git works, a repository with one commit "New workspace".
Result<Project> make_project(const fs::path& dir, const std::optional<std::string>& name,
                             const std::vector<Project>& recent);

// The commands' work, given the application data folder.
Result<Project> create_project(const fs::path& data_dir, const std::optional<std::string>& name);
Result<std::vector<Project>> recent_projects(const fs::path& data_dir);
// Remembers a folder the person picked and answers its project.
Result<Project> remember_picked(const fs::path& data_dir, const fs::path& folder);

// Standard Base64 content of a file to save; the message says why it is not.
Result<std::string> decode_content(std::string_view base64);
// Replaces the file at `path` with `bytes` through a temporary file in the same folder, so a
// failed write leaves the old file whole. The folder is not created; a failure's message is
// the system's text.
Status save_bytes(const fs::path& path, std::string_view bytes);

}  // namespace tovrin::projects

template <>
struct tovrin::model::Fields<tovrin::projects::Project> {
    static constexpr std::string_view name = "Project";
    static constexpr auto list =
        std::tuple{required("root", &projects::Project::root), required("name", &projects::Project::name)};
};
