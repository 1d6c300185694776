// The canvas folder `.tovrin/` of a project: the lookups its readers and writers share.
#pragma once

#include <filesystem>
#include <string_view>

#include "core/result.hpp"

namespace tovrin::canvas {

namespace fs = std::filesystem;

// `<root>/.tovrin/nodes/<id>`.
fs::path node_path(const fs::path& root, std::string_view id);

// True when `node_folder`, every symbolic link followed (the part that exists), lies strictly
// inside `<root>/.tovrin/nodes` of the resolved root. A node folder that is a link to a folder
// elsewhere, or a `.tovrin` or `nodes` that is one, is no node: it is neither read, served nor
// written to.
bool inside_nodes(const fs::path& root, const fs::path& node_folder);

// The folder of an existing node: the id must be valid and `<root>/.tovrin/nodes/<id>` a folder
// (links followed) inside the canvas folder; else "no node named {}".
Result<fs::path> node_dir(const fs::path& root, std::string_view id);

}  // namespace tovrin::canvas
