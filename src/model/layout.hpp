// The canvas layout (`canvas.json`), its pages, places, links and groups, and the session
// (`session.json`) with its viewport.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "model/record.hpp"

namespace tovrin::model {

struct Page {
    std::string id;
    std::string name;
    bool operator==(const Page&) const = default;
};
template <>
struct Fields<Page> {
    static constexpr std::string_view name = "Page";
    static constexpr auto list = std::tuple{required("id", &Page::id), required("name", &Page::name)};
};

// Where one node sits; the size, corner radius, opacity, stacking order and the two switches
// are written only when set.
struct Place {
    std::string page;
    double x = 0;
    double y = 0;
    std::optional<double> w;
    std::optional<double> h;
    std::optional<double> r;
    std::optional<double> o;
    std::optional<double> z;
    std::optional<bool> lock;
    std::optional<bool> hide;
    bool operator==(const Place&) const = default;
};
template <>
struct Fields<Place> {
    static constexpr std::string_view name = "Place";
    static constexpr auto list = std::tuple{
        required("page", &Place::page), required("x", &Place::x),       required("y", &Place::y),
        optional("w", &Place::w),       optional("h", &Place::h),       optional("r", &Place::r),
        optional("o", &Place::o),       optional("z", &Place::z),       optional("lock", &Place::lock),
        optional("hide", &Place::hide)};
};

struct Link {
    std::string from;
    std::string to;
    bool operator==(const Link&) const = default;
};
template <>
struct Fields<Link> {
    static constexpr std::string_view name = "Link";
    static constexpr auto list = std::tuple{required("from", &Link::from), required("to", &Link::to)};
};

struct Group {
    std::string id;
    std::string name;
    std::vector<std::string> nodes;
    bool operator==(const Group&) const = default;
};
template <>
struct Fields<Group> {
    static constexpr std::string_view name = "Group";
    static constexpr auto list = std::tuple{required("id", &Group::id), required("name", &Group::name),
                                            required("nodes", &Group::nodes)};
};

// A default-constructed layout is the layout of a new canvas: one page "p1" named "Page 1".
// `place` and `approvals` are keyed by node id; marks are kept as the interface built them.
struct CanvasLayout {
    std::uint32_t version = 1;
    std::vector<Page> pages = {Page{"p1", "Page 1"}};
    std::map<std::string, Place> place;
    std::vector<Link> links;
    std::map<std::string, std::string> approvals;
    std::vector<Group> groups;
    std::vector<Json> marks;
    bool operator==(const CanvasLayout&) const = default;
};
template <>
struct Fields<CanvasLayout> {
    static constexpr std::string_view name = "CanvasLayout";
    static constexpr auto list = std::tuple{
        defaulted("version", &CanvasLayout::version),
        defaulted("pages", &CanvasLayout::pages),
        defaulted("place", &CanvasLayout::place),
        defaulted("links", &CanvasLayout::links),
        unless_empty("approvals", &CanvasLayout::approvals),
        unless_empty("groups", &CanvasLayout::groups),
        unless_empty("marks", &CanvasLayout::marks)};
};

// The layout with every reference to node `id` taken out: its place and verdict, links from
// or to it, its group memberships (a group left with fewer than two members goes, whichever
// node it lost), and the mark members `targets`, `from` and `to` that name it.
CanvasLayout without_node(CanvasLayout layout, const std::string& id);

struct Viewport {
    double x = 0;
    double y = 0;
    double zoom = 0;
    double w = 0;
    double h = 0;
    bool operator==(const Viewport&) const = default;
};
template <>
struct Fields<Viewport> {
    static constexpr std::string_view name = "Viewport";
    static constexpr auto list =
        std::tuple{required("x", &Viewport::x), required("y", &Viewport::y), required("zoom", &Viewport::zoom),
                   required("w", &Viewport::w), required("h", &Viewport::h)};
};

// What the person is looking at. `focused` is always written (null for none); `composer` is
// written whenever held, also when it holds a JSON null.
struct Session {
    std::string page;
    std::vector<std::string> selection;
    std::optional<std::string> focused;
    Viewport viewport;
    std::string tool;
    std::string at;
    std::optional<Json> composer;
    bool operator==(const Session&) const = default;
};
template <>
struct Fields<Session> {
    static constexpr std::string_view name = "Session";
    static constexpr auto list = std::tuple{
        defaulted("page", &Session::page),         defaulted("selection", &Session::selection),
        nullable("focused", &Session::focused),     required("viewport", &Session::viewport),
        defaulted("tool", &Session::tool),         defaulted("at", &Session::at),
        optional("composer", &Session::composer)};
};

}  // namespace tovrin::model
