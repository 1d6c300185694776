/*
 * Checks the JSON form of CanvasLayout and Place, and without_node, which takes one node out of a
 * layout. The form is checked through check_cases, which reads text into a record and writes it
 * back compact, so a single case covers defaults, dropped members and member order together. The
 * removal tests parse or build a layout, call without_node once and compare the result, written or
 * as a value, with what is expected.
 */
#include <gtest/gtest.h>

#include "cases.hpp"
#include "core/storage.hpp"
#include "model/layout.hpp"
#include "support/support.hpp"

namespace tovrin {
namespace {

using model::CanvasLayout;
using test::Case;

// What an empty object reads as: version 1, one starting page, and no places or links. Approvals,
// groups and marks are absent because they are written only when they hold something.
constexpr const char* kDefault = R"({"version":1,"pages":[{"id":"p1","name":"Page 1"}],"place":{},"links":[]})";

TEST(CanvasLayoutJson, ReadsAndWritesBack) {
    // A missing "pages" gets the default page, but an explicit empty list stays empty. Members
    // come out in the record's own order, whatever the order read, and coordinates are written as
    // floating point, so 1 becomes 1.0.
    test::check_cases<CanvasLayout>({
        {"{}", kDefault},
        {" \n{ }\t", kDefault},
        {R"({"pages":[]})", R"({"version":1,"pages":[],"place":{},"links":[]})"},
        {R"({"version":7})", R"({"version":7,"pages":[{"id":"p1","name":"Page 1"}],"place":{},"links":[]})"},
        {R"({"version":4294967295,"pages":[]})", R"({"version":4294967295,"pages":[],"place":{},"links":[]})"},
        // members the record does not know are dropped, at the top and inside links
        {R"({"viewport":{"x":1},"links":[{"to":"b","from":"a","bend":3}],"pages":[]})",
         R"({"version":1,"pages":[],"place":{},"links":[{"from":"a","to":"b"}]})"},
        // empty approvals, groups and marks are left out
        {R"({"approvals":{},"groups":[],"marks":[],"pages":[]})", R"({"version":1,"pages":[],"place":{},"links":[]})"},
        {R"({"pages":[],"marks":[null,3,"x"],"groups":[{"nodes":["a"],"name":"G","id":"g1","x":1}],"approvals":{"b":"rejected","a":"approved"}})",
         R"({"version":1,"pages":[],"place":{},"links":[],"approvals":{"a":"approved","b":"rejected"},"groups":[{"id":"g1","name":"G","nodes":["a"]}],"marks":[null,3,"x"]})"},
        // place entries in byte order of their ids
        {R"({"pages":[],"place":{"b":{"page":"p1","x":1,"y":2},"a":{"page":"p1","x":1,"y":2},"B":{"page":"p1","x":1,"y":2}}})",
         R"({"version":1,"pages":[],"place":{"B":{"page":"p1","x":1.0,"y":2.0},"a":{"page":"p1","x":1.0,"y":2.0},"b":{"page":"p1","x":1.0,"y":2.0}},"links":[]})"},
        // mark objects are written with their members sorted, nested ones too
        {R"({"pages":[],"marks":[{"x":1,"kind":"box","id":"m1","style":{"z":1,"a":[{"q":1,"b":2}]}}]})",
         R"({"version":1,"pages":[],"place":{},"links":[],"marks":[{"id":"m1","kind":"box","style":{"a":[{"b":2,"q":1}],"z":1},"x":1}]})"},
    });
}

TEST(CanvasLayoutJson, RefusesWrongShapes) {
    // Only a missing member gets its default: null is a wrong type for "version" and "pages". A
    // whole number written as 1.0 is still floating point and refused. Types are checked before
    // completeness: the place with "x":"1" also lacks "page", yet the error is about the string.
    test::check_cases<CanvasLayout>({
        {R"({"version":-1})", "error: invalid value: integer `-1`, expected u32"},
        {R"({"version":1.5})", "error: invalid type: floating point `1.5`, expected u32"},
        {R"({"version":1.0})", "error: invalid type: floating point `1.0`, expected u32"},
        {R"({"version":4294967296})", "error: invalid value: integer `4294967296`, expected u32"},
        {R"({"version":"1"})", "error: invalid type: string \"1\", expected u32"},
        {R"({"version":null})", "error: invalid type: null, expected u32"},
        {R"({"pages":null})", "error: invalid type: null, expected a sequence"},
        {R"({"links":[{"from":"a"}]})", "error: missing field `to`"},
        {R"({"groups":[{"id":"g","name":"G"}]})", "error: missing field `nodes`"},
        {R"({"groups":[{"id":"g","name":"G","nodes":[1]}]})", "error: invalid type: integer `1`, expected a string"},
        {R"({"approvals":{"a":true}})", "error: invalid type: boolean `true`, expected a string"},
        {R"({"place":{"a":{"page":"p1","x":1}}})", "error: missing field `y`"},
        {R"({"place":{"a":{"x":"1","y":2}}})", "error: invalid type: string \"1\", expected f64"},
        {R"({"pages":[{"id":"p1"}]})", "error: missing field `name`"},
        {R"({"marks":{}})", "error: invalid type: map, expected a sequence"},
        {"[]", "error: invalid type: sequence, expected struct CanvasLayout"},
        {"null", "error: invalid type: null, expected struct CanvasLayout"},
    });
    // Text after the object makes the whole file unreadable.
    EXPECT_FALSE(model::parse_record<CanvasLayout>("{} {}").ok());
    EXPECT_FALSE(model::parse_record<CanvasLayout>("{} x").ok());
}

TEST(PlaceJson, WritesOptionalMembersOnlyWhenSet) {
    // For optional members null means not set, and the key is then left out. False is a set value
    // and is written, and so is a negative z. The numbers are all floating point, so 1e2 comes
    // back as 100.0 and the z of -1 as -1.0.
    test::check_cases<model::Place>({
        {R"({"y":2,"x":1,"page":"p1"})", R"({"page":"p1","x":1.0,"y":2.0})"},
        {R"({"page":"p1","x":1,"y":2,"w":null,"h":null,"r":null,"o":null,"z":null,"lock":null,"hide":null})",
         R"({"page":"p1","x":1.0,"y":2.0})"},
        {R"({"hide":false,"lock":false,"z":-1,"o":50,"r":8,"h":1e2,"w":3.5,"page":"p1","x":-1,"y":0.25})",
         R"({"page":"p1","x":-1.0,"y":0.25,"w":3.5,"h":100.0,"r":8.0,"o":50.0,"z":-1.0,"lock":false,"hide":false})"},
        {R"({"page":"p1","x":1,"y":2,"lock":"yes"})", "error: invalid type: string \"yes\", expected a boolean"},
        {R"({"page":"p1","x":1,"y":2,"w":"wide"})", "error: invalid type: string \"wide\", expected f64"},
        {R"({"page":1,"x":1,"y":2})", "error: invalid type: integer `1`, expected a string"},
        {R"("p1")", "error: invalid type: string \"p1\", expected struct Place"},
    });
}

TEST(CanvasLayoutJson, DefaultFileIsPretty) {
    test::TempDir t;
    // Even a default layout writes its empty place and links, so a reader of the file finds those
    // keys present.
    ASSERT_TRUE(write_json(t / "canvas.json", to_json(CanvasLayout{})).ok());
    EXPECT_EQ(test::read_file(t / "canvas.json"),
              "{\n"
              "  \"version\": 1,\n"
              "  \"pages\": [\n"
              "    {\n"
              "      \"id\": \"p1\",\n"
              "      \"name\": \"Page 1\"\n"
              "    }\n"
              "  ],\n"
              "  \"place\": {},\n"
              "  \"links\": []\n"
              "}\n");
}

// A layout naming alpha in every way it can, and the same layout after alpha went.
TEST(WithoutNode, TakesTheNodeOutOfPlacesLinksApprovalsAndGroups) {
    // A link goes if either end is alpha. A group goes if fewer than two nodes are left: g1 and g3
    // shrink to beta alone, and g4 is dropped though it never named alpha, because it had one node
    // from the start. g2 keeps two nodes, and g5 keeps its repeated gamma. Ids are case-sensitive,
    // so the place named Alpha stays.
    auto in = model::parse_record<CanvasLayout>(R"({
      "place": {"alpha": {"page":"p1","x":0,"y":0}, "beta": {"page":"p1","x":1,"y":1}, "Alpha": {"page":"p1","x":2,"y":2}},
      "approvals": {"alpha": "approved", "beta": "rejected"},
      "links": [{"from":"alpha","to":"beta"}, {"from":"beta","to":"gamma"}, {"from":"beta","to":"alpha"}, {"from":"composer","to":"beta"}],
      "groups": [
        {"id":"g1","name":"pair","nodes":["alpha","beta"]},
        {"id":"g2","name":"three","nodes":["alpha","beta","gamma"]},
        {"id":"g3","name":"twice","nodes":["alpha","beta","alpha"]},
        {"id":"g4","name":"lonely","nodes":["delta"]},
        {"id":"g5","name":"other","nodes":["gamma","delta","gamma"]}
      ]})");
    ASSERT_TRUE(in.ok()) << in.error();
    auto out = model::without_node(in.value(), "alpha");
    EXPECT_EQ(dump_compact(to_json(out)),
              R"({"version":1,"pages":[{"id":"p1","name":"Page 1"}],)"
              R"("place":{"Alpha":{"page":"p1","x":2.0,"y":2.0},"beta":{"page":"p1","x":1.0,"y":1.0}},)"
              R"("links":[{"from":"beta","to":"gamma"},{"from":"composer","to":"beta"}],)"
              R"("approvals":{"beta":"rejected"},)"
              R"("groups":[{"id":"g2","name":"three","nodes":["beta","gamma"]},{"id":"g5","name":"other","nodes":["gamma","delta","gamma"]}]})");
}

TEST(WithoutNode, TakesTheNodeOutOfMarks) {
    // Marks are free JSON, so only known spots are touched: string elements of a "targets" array,
    // and "from" or "to" when it is exactly the id. A "targets" array that ends up empty is
    // removed, even if it was empty before. Nested objects, a "targets" that is not an array, and
    // marks that are not objects stay as they are.
    struct MarkCase {
        const char* mark;
        const char* after;
    };
    const std::vector<MarkCase> cases = {
        {R"({"targets":["alpha","beta"]})", R"({"targets":["beta"]})"},
        {R"({"targets":["alpha"],"kind":"ring"})", R"({"kind":"ring"})"},
        {R"({"targets":[],"kind":"ring"})", R"({"kind":"ring"})"},
        {R"({"targets":["alpha",5,{"id":"alpha"},"alpha"]})", R"({"targets":[5,{"id":"alpha"}]})"},
        {R"({"targets":"alpha"})", R"({"targets":"alpha"})"},
        {R"({"from":"alpha","to":"beta"})", R"({"to":"beta"})"},
        {R"({"from":"beta","to":"alpha"})", R"({"from":"beta"})"},
        {R"({"from":1,"to":["alpha"]})", R"({"from":1,"to":["alpha"]})"},
        {R"({"from":"Alpha","note":{"targets":["alpha"]}})", R"({"from":"Alpha","note":{"targets":["alpha"]}})"},
        {R"("alpha")", R"("alpha")"},
        {R"(["alpha"])", R"(["alpha"])"},
        {R"({"from":"alpha","to":"alpha","targets":["alpha"]})", "{}"},
    };
    CanvasLayout layout;
    for (const auto& c : cases) layout.marks.push_back(*parse_json(c.mark));
    auto out = model::without_node(layout, "alpha");
    // A mark is never dropped, even when nothing but {} is left of it, so input and output match
    // by index. The assertion also keeps the loop below within bounds.
    ASSERT_EQ(out.marks.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(dump_compact(out.marks[i]), cases[i].after) << "mark " << cases[i].mark;
}

TEST(WithoutNode, UnknownIdLeavesATidyLayoutAlone) {
    auto in = model::parse_record<CanvasLayout>(R"({
      "place": {"hero": {"page":"p1","x":0,"y":0}},
      "approvals": {"hero": "approved"},
      "links": [{"from":"hero","to":"card"}],
      "groups": [{"id":"g","name":"G","nodes":["hero","card"]}],
      "marks": [{"targets":["hero"],"from":"hero"}, 7]})");
    ASSERT_TRUE(in.ok()) << in.error();
    // "Hero" differs from "hero" in case, so it names nothing here. The layout comes back equal
    // only because it is tidy: a group of one node or an empty "targets" array would be removed
    // whatever the id.
    EXPECT_EQ(model::without_node(in.value(), "Hero"), in.value());
    EXPECT_EQ(model::without_node(CanvasLayout{}, "hero"), CanvasLayout{});
}

}  // namespace
}  // namespace tovrin
