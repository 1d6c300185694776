// Where a project keeps its canvas, and the one containment rule every subsystem finds canvas
// and node folders through. `<root>/.tovrin` and `<root>/.tovrin/nodes` must be folders of the
// project itself: when either is a link (to anywhere, or to nothing), nothing is read or written
// through it. A node folder must resolve, links followed, strictly inside the nodes folder. A
// cloned repository or an agent can make any of them a link; none of them can point the
// application at other files this way.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace tovrin {

namespace fs = std::filesystem;

// `<root>/.tovrin`, `<root>/.tovrin/nodes` and `<root>/.tovrin/nodes/<id>` as written: no check.
fs::path canvas_path(const fs::path& root);
fs::path nodes_path(const fs::path& root);
fs::path node_path(const fs::path& root, std::string_view id);

// `<root>/.tovrin` when it is the project's own folder or does not exist yet (no link on the way);
// else ".tovrin must be a folder of the project, not a link".
Result<fs::path> canvas_folder(const fs::path& root);
// `<root>/.tovrin/nodes` under the same rule (the canvas folder included).
Result<fs::path> nodes_folder(const fs::path& root);
// `<root>/.tovrin/<sub>` (one or more plain components) under the same rule.
Result<fs::path> canvas_subfolder(const fs::path& root, std::string_view sub);

// True when the nodes folder passes the rule and `node_folder`, every link followed (the part
// that exists), lies strictly inside it.
bool inside_nodes(const fs::path& root, const fs::path& node_folder);

// The folder node `id` has or would have: a valid id whose folder passes `inside_nodes`; it need
// not exist. Else the id's refusal or "{id} is not a node folder".
Result<fs::path> node_folder(const fs::path& root, std::string_view id);

}  // namespace tovrin
