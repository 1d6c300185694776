/*
 * Removes one node id from a layout taken by value and returns the result, filtering each
 * container in turn. Marks are free-form JSON, so their helpers test types before touching a
 * member.
 */
#include "model/layout.hpp"

#include <algorithm>

namespace tovrin::model {

namespace {

bool names(const Json& v, const std::string& id) {
    return v.is_string() && v.get_ref<const std::string&>() == id;
}

// Marks are kept as drawn; only the members that point at nodes are looked at.
void drop_from_mark(Json& mark, const std::string& id) {
    if (!mark.is_object()) return;
    auto targets = mark.find("targets");
    if (targets != mark.end() && targets->is_array()) {
        auto& arr = *targets;
        arr.erase(std::remove_if(arr.begin(), arr.end(), [&](const Json& t) { return names(t, id); }),
                  arr.end());
        // An array that was already empty goes too; a mark left with no members stays in the list.
        if (arr.empty()) mark.erase(targets);
    }
    for (const char* key : {"from", "to"}) {
        auto it = mark.find(key);
        if (it != mark.end() && names(*it, id)) mark.erase(it);
    }
}

}  // namespace

CanvasLayout without_node(CanvasLayout layout, const std::string& id) {
    layout.place.erase(id);
    layout.approvals.erase(id);
    std::erase_if(layout.links, [&](const Link& l) { return l.from == id || l.to == id; });
    for (auto& g : layout.groups) std::erase(g.nodes, id);
    // Runs after the erase above because it counts what is left: {a, b} without a has size 1 and
    // goes.
    std::erase_if(layout.groups, [](const Group& g) { return g.nodes.size() < 2; });
    for (auto& mark : layout.marks) drop_from_mark(mark, id);
    return layout;
}

}  // namespace tovrin::model
