/*
 * Reads a node's description leniently and its comments strictly. The description starts from
 * defaults, and small helpers overwrite a member only when the JSON value is usable. Comments are
 * parsed whole while a callback watches for repeated keys, and one failure refuses the list.
 */
#include "model/node.hpp"

#include <set>

namespace tovrin::model {

namespace {

// The pointer refers into `obj`, so it holds only while that value lives unchanged.
const std::string* string_member(const Json& obj, const char* key) {
    auto it = obj.find(key);
    return it != obj.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

void take_text(const Json& obj, const char* key, std::string& out) {
    if (auto s = string_member(obj, key)) out = *s;
}

void take_nonempty(const Json& obj, const char* key, std::optional<std::string>& out) {
    if (auto s = string_member(obj, key); s && !s->empty()) out = *s;
}

void take_number(const Json& obj, const char* key, double& out) {
    auto it = obj.find(key);
    if (it != obj.end() && it->is_number()) out = it->get<double>();
}

// A failed read is dropped with its error, leaving `out` as it was.
template <class T>
void take_if_reads(const Json& obj, const char* key, T& out) {
    auto it = obj.find(key);
    if (it == obj.end()) return;
    if (auto r = from_json<T>(*it)) out = std::move(r).value();
}

bool is_comment_key(const std::string& key) {
    bool known = false;
    std::apply([&](const auto&... f) { ((known = known || f.key == key), ...); },
               Fields<NodeComment>::list);
    return known;
}

}  // namespace

NodeMeta node_meta_from(const Json& v, const std::string& id) {
    NodeMeta m;
    m.id = id;
    m.title = id;
    if (!v.is_object()) return m;
    take_text(v, "title", m.title);
    // An unlisted string such as "poster" reads as `other`, while a number keeps the default
    // `component`.
    if (string_member(v, "kind")) take_if_reads(v, "kind", m.kind);
    take_number(v, "w", m.w);
    take_number(v, "h", m.h);
    take_text(v, "entry", m.entry);
    // This enumeration has no catch-all, so an unlisted string keeps `ready`.
    take_if_reads(v, "status", m.status);
    take_text(v, "by", m.by);
    take_text(v, "updatedAt", m.updatedAt);
    take_nonempty(v, "note", m.note);
    take_nonempty(v, "group", m.group);
    take_nonempty(v, "from", m.from);
    take_nonempty(v, "brief", m.brief);
    if (auto it = v.find("terminal"); it != v.end() && it->is_object()) m.terminal = *it;
    if (auto it = v.find("check"); it != v.end()) {
        if (auto c = from_json<NodeCheck>(*it)) m.check = std::move(c).value();
    }
    return m;
}

Result<std::vector<NodeComment>> parse_comments(std::string_view text) {
    // Keys of each comment (the objects directly inside the top-level array) are tracked while
    // parsing, since the parsed value keeps only the last of two equal keys.
    std::set<std::string> seen;
    std::optional<std::string> duplicate;
    auto watch = [&](int depth, Json::parse_event_t event, Json& parsed) {
        if (depth == 1 && event == Json::parse_event_t::object_start) seen.clear();
        // For [{"x":1,"x":2}] the object starts at depth 1 and its keys arrive at depth 2, so the
        // second x fails to insert. Deeper keys and unknown ones may repeat.
        if (depth == 2 && event == Json::parse_event_t::key && !duplicate) {
            const auto& key = parsed.get_ref<const std::string&>();
            if (is_comment_key(key) && !seen.insert(key).second) duplicate = key;
        }
        return true;
    };
    if (auto depth = check_json_depth(text); !depth) return depth.take_error();
    Json v;
    try {
        v = Json::parse(text.begin(), text.end(), watch);
    } catch (const std::exception&) {
        return parse_json(text).take_error();  // the reader's own wording
    }
    // Keys of an object nested in a top-level object also arrive at depth 2, so a duplicate counts
    // only for an array; other shapes fail in the read below.
    if (duplicate && v.is_array()) return fail("duplicate field `" + *duplicate + "`");
    return from_json<std::vector<NodeComment>>(v);
}

}  // namespace tovrin::model
