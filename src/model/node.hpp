// A design node's records: its `node.json` description, the design check's result, its
// pinned comments (`comments.json`), and the node and canvas records the `canvas` command
// answers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/layout.hpp"
#include "model/record.hpp"

namespace tovrin::model {

enum class NodeKind {
    wireframe, frame, component, page, section, screen, video, moodboard,
    scene, image, type, palette, flow, note, terminal, other
};
template <>
struct EnumNames<NodeKind> {
    static constexpr std::string_view type = "NodeKind";
    static constexpr std::array<std::string_view, 16> names = {
        "wireframe", "frame", "component", "page", "section", "screen", "video",    "moodboard",
        "scene",     "image", "type",      "palette", "flow", "note",   "terminal", "other"};
    // Any other string (a listed name in other letter case too) reads as `other`; its text is lost.
    static constexpr NodeKind catch_all = NodeKind::other;
};

enum class NodeStatus { drafting, ready, error };
template <>
struct EnumNames<NodeStatus> {
    static constexpr std::string_view type = "NodeStatus";
    static constexpr std::array<std::string_view, 3> names = {"drafting", "ready", "error"};
};

struct NodeCheck {
    std::string at;
    bool ran = false;
    bool clean = false;
    std::uint32_t fixes = 0;
    std::vector<std::string> tells;
    bool operator==(const NodeCheck&) const = default;
};
template <>
struct Fields<NodeCheck> {
    static constexpr std::string_view name = "NodeCheck";
    static constexpr auto list =
        std::tuple{required("at", &NodeCheck::at), required("ran", &NodeCheck::ran),
                   required("clean", &NodeCheck::clean), required("fixes", &NodeCheck::fixes),
                   required("tells", &NodeCheck::tells)};
};

// The member defaults are those a node gets for a missing or unusable `node.json` field,
// but for the title, which falls back to the node id (see `node_meta_from`).
struct NodeMeta {
    std::string id;
    std::string title;
    NodeKind kind = NodeKind::component;
    double w = 640;
    double h = 400;
    std::string entry = "index.html";
    NodeStatus status = NodeStatus::ready;
    std::string by = "you";
    std::string updatedAt;
    std::optional<std::string> note;
    std::optional<std::string> group;
    std::optional<std::string> from;
    std::optional<std::string> brief;
    std::optional<Json> terminal;
    std::optional<NodeCheck> check;
    bool operator==(const NodeMeta&) const = default;
};
template <>
struct Fields<NodeMeta> {
    static constexpr std::string_view name = "NodeMeta";
    static constexpr auto list = std::tuple{
        required("id", &NodeMeta::id),         required("title", &NodeMeta::title),
        required("kind", &NodeMeta::kind),     required("w", &NodeMeta::w),
        required("h", &NodeMeta::h),           required("entry", &NodeMeta::entry),
        required("status", &NodeMeta::status), required("by", &NodeMeta::by),
        required("updatedAt", &NodeMeta::updatedAt),
        optional("note", &NodeMeta::note),     optional("group", &NodeMeta::group),
        optional("from", &NodeMeta::from),     optional("brief", &NodeMeta::brief),
        optional("terminal", &NodeMeta::terminal), optional("check", &NodeMeta::check)};
};

// A node's description built from whatever its `node.json` holds, field by field: a missing
// member or one of the wrong type takes its default, and the id is always `id` (the folder's
// name). A value that is not an object gives every default.
NodeMeta node_meta_from(const Json& node_json, const std::string& id);

enum class CommentState { open, working, resolved };
template <>
struct EnumNames<CommentState> {
    static constexpr std::string_view type = "CommentState";
    static constexpr std::array<std::string_view, 3> names = {"open", "working", "resolved"};
};

struct NodeComment {
    std::string id;
    double x = 0;
    double y = 0;
    std::string text;
    std::string author;
    CommentState state = CommentState::open;
    std::string at;
    bool operator==(const NodeComment&) const = default;
};
template <>
struct Fields<NodeComment> {
    static constexpr std::string_view name = "NodeComment";
    static constexpr auto list = std::tuple{
        defaulted("id", &NodeComment::id),         defaulted("x", &NodeComment::x),
        defaulted("y", &NodeComment::y),           defaulted("text", &NodeComment::text),
        defaulted("author", &NodeComment::author), defaulted("state", &NodeComment::state),
        defaulted("at", &NodeComment::at)};
};

// The text of a `comments.json`: one JSON array of comments. A comment that gives one of its
// keys twice is refused ("duplicate field `x`"); one bad comment refuses the whole list.
Result<std::vector<NodeComment>> parse_comments(std::string_view text);

struct CanvasNode {
    NodeMeta meta;
    std::vector<NodeComment> comments;
    std::optional<std::string> annotations;
    std::string url;
    bool operator==(const CanvasNode&) const = default;
};
template <>
struct Fields<CanvasNode> {
    static constexpr std::string_view name = "CanvasNode";
    static constexpr auto list =
        std::tuple{required("meta", &CanvasNode::meta), required("comments", &CanvasNode::comments),
                   nullable("annotations", &CanvasNode::annotations), required("url", &CanvasNode::url)};
};

struct CanvasDoc {
    CanvasLayout layout;
    std::vector<CanvasNode> nodes;
    std::optional<Session> session;
    bool operator==(const CanvasDoc&) const = default;
};
template <>
struct Fields<CanvasDoc> {
    static constexpr std::string_view name = "CanvasDoc";
    static constexpr auto list =
        std::tuple{required("layout", &CanvasDoc::layout), required("nodes", &CanvasDoc::nodes),
                   optional("session", &CanvasDoc::session)};
};

}  // namespace tovrin::model
