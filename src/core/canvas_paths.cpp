/*
 * Builds the paths of the canvas folders below a project root and refuses those that links
 * redirect. The plain builders only join text, while the checked ones compare the resolved path
 * with the place it should have under the resolved root. Node folders get a looser test,
 * containment in the nodes folder. Nothing is created or remembered, so an answer describes the
 * disk at the time of the call.
 */
#include "core/canvas_paths.hpp"

#include <system_error>

#include "core/paths.hpp"

namespace tovrin {

namespace {

// `<root>/<rel>` when it resolves to exactly `<resolved root>/<rel>`: no component of it, from
// the root on, is a link.
Result<fs::path> own_folder(const fs::path& root, const fs::path& rel) {
    const fs::path path = root / rel;
    std::error_code ec;
    // The root may itself be reached through a link, since both sides of the comparison resolve
    // it. It has to exist, or canonical fails and the folder is refused.
    const fs::path real_root = fs::canonical(root, ec);
    auto resolved = ec ? std::nullopt : resolve_existing(path);
    if (!resolved || *resolved != (real_root / rel).lexically_normal())
        return fail(rel.generic_string() + " must be a folder of the project, not a link");
    // The caller gets the path with the root as it was spelled, not the resolved one.
    return path;
}

}  // namespace

fs::path canvas_path(const fs::path& root) { return root / ".tovrin"; }
fs::path nodes_path(const fs::path& root) { return root / ".tovrin" / "nodes"; }
fs::path node_path(const fs::path& root, std::string_view id) { return nodes_path(root) / fs::path(id); }

Result<fs::path> canvas_folder(const fs::path& root) { return own_folder(root, ".tovrin"); }

Result<fs::path> nodes_folder(const fs::path& root) { return own_folder(root, fs::path(".tovrin") / "nodes"); }

Result<fs::path> canvas_subfolder(const fs::path& root, std::string_view sub) {
    fs::path rel = ".tovrin";
    bool any = false;
    for (const auto& part : fs::path(sub)) {
        const auto s = part.native();
        // A trailing separator is refused too, because iterating "a/" ends with an empty
        // component.
        if (s.empty() || s == "." || s == ".." || part.is_absolute() || s == "/")
            return fail("not a folder of the canvas: " + std::string(sub));
        rel /= part;
        any = true;
    }
    if (!any) return fail("not a folder of the canvas: " + std::string(sub));
    return own_folder(root, rel);
}

bool inside_nodes(const fs::path& root, const fs::path& node_folder) {
    auto nodes = nodes_folder(root);
    if (!nodes) return false;
    std::error_code ec;
    const fs::path real_nodes = fs::canonical(root, ec) / ".tovrin" / "nodes";
    if (ec) return false;
    auto resolved = resolve_existing(node_folder);
    // A link to another place below the nodes folder passes here, but one that leads back to the
    // nodes folder itself does not.
    return resolved && *resolved != real_nodes && path_within(real_nodes, *resolved);
}

Result<fs::path> node_folder(const fs::path& root, std::string_view id) {
    // Comes before the id is joined to a path, where an absolute one would replace everything in
    // front of it.
    TRY_VOID(validate_id(id));
    fs::path dir = node_path(root, id);
    if (!inside_nodes(root, dir)) return fail(std::string(id) + " is not a node folder");
    return dir;
}

}  // namespace tovrin
