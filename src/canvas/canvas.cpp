#include "canvas/canvas.hpp"

#include <system_error>

#include "core/paths.hpp"

namespace tovrin::canvas {

fs::path node_path(const fs::path& root, std::string_view id) {
    return root / ".tovrin" / "nodes" / fs::path(id);
}

bool inside_nodes(const fs::path& root, const fs::path& node_folder) {
    std::error_code ec;
    fs::path nodes = fs::canonical(root, ec);
    if (ec) return false;
    nodes = nodes / ".tovrin" / "nodes";
    auto resolved = resolve_existing(node_folder);
    return resolved && *resolved != nodes && path_within(nodes, *resolved);
}

Result<fs::path> node_dir(const fs::path& root, std::string_view id) {
    TRY_VOID(validate_id(id));
    fs::path dir = node_path(root, id);
    std::error_code ec;
    if (!fs::is_directory(dir, ec) || !inside_nodes(root, dir))
        return fail("no node named " + std::string(id));
    return dir;
}

}  // namespace tovrin::canvas
