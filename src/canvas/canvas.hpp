// The canvas folder `.tovrin/` of a project: the reader that answers the whole canvas, the
// writers of layout, nodes, node files, comments and drawings, and the lookups they share.
//
// Every folder is found through the containment rule of core/canvas_paths.hpp: a `.tovrin` or
// `nodes` that is a link is neither read nor written through, and a node folder that leads out
// of the nodes folder is neither read, served nor written to.
#pragma once

#include <optional>

#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/canvas_paths.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "model/layout.hpp"
#include "model/node.hpp"

namespace tovrin::canvas {

namespace fs = std::filesystem;

// `<root>/.tovrin/nodes/<id>`, and the node folder containment check (core/canvas_paths.hpp).
using ::tovrin::inside_nodes;
using ::tovrin::node_path;

// The folder of an existing node: the id must be valid and `<root>/.tovrin/nodes/<id>` a folder
// (links followed) inside the canvas folder; else "no node named {}".
Result<fs::path> node_dir(const fs::path& root, std::string_view id);

// The address a node's entry page is served at:
// "tovrin://localhost/<root text in unpadded URL-safe Base64>/<id>/<entry, each segment
// percent-encoded>".
std::string node_url(std::string_view root_b64, std::string_view id, std::string_view entry);

// ---- Reading ----

// `canvas.json` of a `.tovrin` folder; the default layout when the file is not there.
Result<model::CanvasLayout> read_layout(const fs::path& tovrin_folder);

// The whole canvas: layout, node folders in byte order of their names, session. A `.tovrin`
// that is a link is refused; a `nodes` folder that is one holds no nodes.
// `root_text` is the project folder as the command received it; node URLs carry it.
Result<model::CanvasDoc> read_doc(const fs::path& root, std::string_view root_text);

// ---- Writing ----

// The lock every read-change-write of a project's `canvas.json` holds, one per project
// folder (however its path is spelled). `save_layout_at` and `remove_node_at` take it.
std::unique_lock<std::mutex> lock_layout(const fs::path& root);

// Replaces `canvas.json` with `layout`.
Status save_layout_at(const fs::path& root, const model::CanvasLayout& layout);

// Creates the node with a `node.json` made from `meta`: true when it wrote one, false when
// the node already had one.
Result<bool> ensure_node_at(const fs::path& root, std::string_view id, const Json& meta);

// Deletes the node folder and every reference to the node in `canvas.json`. The layout is
// read first: when it cannot be read, nothing is deleted. Safe to call from any thread.
Status remove_node_at(const fs::path& root, std::string_view id);

// Moves the node folder to `.tovrin/.conflicts/<id>-<stamp>` (a number added when that is
// taken) and drops every reference to the node from `canvas.json`, so a node taken away by
// someone else can be brought back by hand. Answers the folder's path relative to `.tovrin`,
// or "" when the node had no folder. Nothing moves when the layout cannot be read, and nothing
// is moved through a link that leads out of the canvas.
Result<std::string> set_aside_node_at(const fs::path& root, std::string_view id, std::string_view stamp);

// Writes `contents` to `file` (a relative path) in the node folder; writing "node.json"
// creates the node folder.
Status write_node_file_at(const fs::path& root, std::string_view id, std::string_view file,
                          std::string_view contents);

// Writes like `write_node_file_at`, but only while the file still holds `expected` (nullopt:
// while it does not exist). False, and nothing written, when it changed. Writes of the
// kind to one project are taken one at a time, so two of them never both pass.
Result<bool> write_node_file_if_at(const fs::path& root, std::string_view id, std::string_view file,
                                   std::string_view contents,
                                   const std::optional<std::string>& expected);

Status write_comments_at(const fs::path& root, std::string_view id,
                         const std::vector<model::NodeComment>& comments);

Status write_annotations_at(const fs::path& root, std::string_view id, std::string_view svg);

}  // namespace tovrin::canvas
