/*
 * Checks how nodes, their comments and the whole canvas document are read from and written to
 * JSON. Two ways of reading stand side by side: node_meta_from takes whatever members it can use
 * and fills in defaults, while comments and node checks are refused at the first wrong type. The
 * writing tests compare the exact compact text, so they also fix the member order and which unset
 * members are left out or written as null.
 */
#include <gtest/gtest.h>

#include "cases.hpp"
#include "core/storage.hpp"
#include "model/node.hpp"
#include "support/support.hpp"

namespace tovrin {
namespace {

using model::NodeKind;

TEST(NodeKindJson, ListedNamesExactlyElseOther) {
    // Goes through the listed names themselves, so a name added to the list is tested without a
    // change here.
    for (const auto& name : model::EnumNames<NodeKind>::names) {
        auto k = from_json<NodeKind>(Json(name));
        ASSERT_TRUE(k.ok());
        EXPECT_EQ(dump_compact(to_json(*k)), "\"" + std::string(name) + "\"");
    }
    // Matching is exact in case, and an unlisted string is not an error but becomes other, so its
    // own text is lost when written again. Only a value that is not a string fails.
    for (const char* s : {"widget", "Page", "TERMINAL", "", "other"})
        EXPECT_EQ(from_json<NodeKind>(Json(s)).value(), NodeKind::other) << s;
    EXPECT_EQ(from_json<NodeKind>(Json(3)).error(), "invalid type: integer `3`, expected enum NodeKind");
}

TEST(NodeMetaJson, WritesOptionalKeysOnlyWhenPresent) {
    model::NodeMeta m;
    m.id = "hero";
    m.title = "Hero";
    // Eight members are written even when untouched; note, group, from, brief, terminal and check
    // are left out until they hold something.
    EXPECT_EQ(dump_compact(to_json(m)),
              R"({"id":"hero","title":"Hero","kind":"component","w":640.0,"h":400.0,"entry":"index.html",)"
              R"("status":"ready","by":"you","updatedAt":""})");
    m.note = "why";
    m.group = "g";
    m.from = "composer";
    m.brief = "a hero";
    // The terminal value is kept as free JSON and written with sorted members, nested ones too, so
    // cwd comes before shell.
    m.terminal = *parse_json(R"({"shell":"/bin/zsh","cwd":"/p","env":{"B":"1","A":"2"}})");
    // The values go by position: at, ran, clean, fixes, tells.
    m.check = model::NodeCheck{"2024-01-01T00:00:00.000Z", true, false, 2, {"gradient-text"}};
    m.kind = NodeKind::terminal;
    m.status = model::NodeStatus::drafting;
    EXPECT_EQ(dump_compact(to_json(m)),
              R"({"id":"hero","title":"Hero","kind":"terminal","w":640.0,"h":400.0,"entry":"index.html",)"
              R"("status":"drafting","by":"you","updatedAt":"","note":"why","group":"g","from":"composer",)"
              R"("brief":"a hero","terminal":{"cwd":"/p","env":{"A":"2","B":"1"},"shell":"/bin/zsh"},)"
              R"("check":{"at":"2024-01-01T00:00:00.000Z","ran":true,"clean":false,"fixes":2,"tells":["gradient-text"]}})");
}

TEST(NodeCheckJson, AllFiveMembersStrictly) {
    // All five members are required, and an unknown one is dropped. The error for 2e0 says 2.0,
    // because the message shows the parsed number and not the text in the file.
    test::check_cases<model::NodeCheck>({
        {R"({"tells":[],"fixes":0,"clean":true,"ran":true,"at":"t","extra":1})",
         R"({"at":"t","ran":true,"clean":true,"fixes":0,"tells":[]})"},
        {R"({"at":"t","ran":true,"clean":true,"fixes":4294967295,"tells":["a"]})",
         R"({"at":"t","ran":true,"clean":true,"fixes":4294967295,"tells":["a"]})"},
        {R"({"at":"t","ran":true,"clean":true,"fixes":0})", "error: missing field `tells`"},
        {R"({"at":"t","ran":true,"clean":true,"fixes":-1,"tells":[]})", "error: invalid value: integer `-1`, expected u32"},
        {R"({"at":"t","ran":true,"clean":true,"fixes":2.5,"tells":[]})", "error: invalid type: floating point `2.5`, expected u32"},
        {R"({"at":"t","ran":true,"clean":true,"fixes":2.0,"tells":[]})", "error: invalid type: floating point `2.0`, expected u32"},
        {R"({"at":"t","ran":true,"clean":true,"fixes":2e0,"tells":[]})", "error: invalid type: floating point `2.0`, expected u32"},
        {R"({"at":"t","ran":1,"clean":true,"fixes":2,"tells":[]})", "error: invalid type: integer `1`, expected a boolean"},
    });
}

// What a node.json holding `text` gives for the folder "hero".
std::string lenient(const char* text) {
    // The text must be valid JSON, since the parse result is used without a check; leniency starts
    // only after parsing.
    return dump_compact(to_json(model::node_meta_from(*parse_json(text), "hero")));
}

// The title falls back to the folder name, so both id and title are "hero" here.
constexpr const char* kDefaults =
    R"({"id":"hero","title":"hero","kind":"component","w":640.0,"h":400.0,"entry":"index.html","status":"ready","by":"you","updatedAt":""})";

TEST(NodeMetaFrom, TakesEachUsableMemberAndDefaultsTheRest) {
    // The id is the folder's, whatever the file says. An empty title, entry or by is kept, but an
    // empty note, group, from or brief counts as absent. An unknown kind string becomes other,
    // while an unknown status falls back to ready. Numbers have no range check, so a height of -5
    // stays. A terminal must be an object, and a check lacking members is dropped whole.
    const std::vector<test::Case> cases = {
        {"[]", kDefaults},
        {"42", kDefaults},
        {"null", kDefaults},
        {"{}", kDefaults},
        // every member of the wrong type
        {R"({"id":"other","title":1,"kind":3,"w":"800","h":null,"entry":false,"status":"done","by":[],)"
         R"("updatedAt":{},"note":"","group":"","from":"","brief":"","terminal":"sh","check":{"at":"t"}})",
         kDefaults},
        {R"({"title":"","kind":"Page","w":1e3,"h":-5,"entry":"","status":"error","by":"","updatedAt":"now",)"
         R"("note":"n","group":"g","from":"composer","brief":"b","terminal":{},"unknown":true,)"
         R"("check":{"at":"t","ran":false,"clean":false,"fixes":0,"tells":[]}})",
         R"({"id":"hero","title":"","kind":"other","w":1000.0,"h":-5.0,"entry":"","status":"error","by":"","updatedAt":"now",)"
         R"("note":"n","group":"g","from":"composer","brief":"b","terminal":{},)"
         R"("check":{"at":"t","ran":false,"clean":false,"fixes":0,"tells":[]}})"},
        {R"({"kind":"video","status":"drafting","w":0.5,"terminal":{"shell":"zsh","cwd":"/"}})",
         R"({"id":"hero","title":"hero","kind":"video","w":0.5,"h":400.0,"entry":"index.html","status":"drafting","by":"you","updatedAt":"","terminal":{"cwd":"/","shell":"zsh"}})"},
    };
    for (const auto& c : cases) EXPECT_EQ(lenient(c.in), c.out) << "node.json " << c.in;
}

TEST(NodeCommentJson, EveryMemberDefaultsButTypesAreStrict) {
    // A missing member gets its default, but null is not the same as missing and is refused.
    // Unlike a node's kind or status, an unknown state is an error here, and "Open" fails for its
    // capital letter alone.
    test::check_cases<model::NodeComment>({
        {"{}", R"({"id":"","x":0.0,"y":0.0,"text":"","author":"","state":"open","at":""})"},
        {R"({"mine":1,"at":"t","state":"resolved","author":"you","text":"hi","y":0.5,"x":1,"id":"c1"})",
         R"({"id":"c1","x":1.0,"y":0.5,"text":"hi","author":"you","state":"resolved","at":"t"})"},
        {R"({"state":"working"})", R"({"id":"","x":0.0,"y":0.0,"text":"","author":"","state":"working","at":""})"},
        {R"({"state":"done"})", "error: unknown variant `done`, expected one of `open`, `working`, `resolved`"},
        {R"({"state":"Open"})", "error: unknown variant `Open`, expected one of `open`, `working`, `resolved`"},
        {R"({"x":"0.5"})", "error: invalid type: string \"0.5\", expected f64"},
        {R"({"text":null})", "error: invalid type: null, expected a string"},
    });
}

TEST(CommentsFile, ReadsWholeListOrNothing) {
    struct FileCase {
        // The text is the content of a whole comments file; a null out means that reading must
        // fail, with no message fixed.
        const char* text;
        const char* out;
    };
    // One bad comment refuses the whole list. A repeated known field such as x is an error, while
    // the repeated unknown "mine" is ignored. An object at the top is refused for its shape before
    // its repeated id matters.
    const std::vector<FileCase> cases = {
        {"[]", "[]"},
        {" [ {} ] \n", R"([{"id":"","x":0.0,"y":0.0,"text":"","author":"","state":"open","at":""}])"},
        {R"([{"id":"a","mine":1,"mine":2},{"id":"b"}])",
         R"([{"id":"a","x":0.0,"y":0.0,"text":"","author":"","state":"open","at":""},{"id":"b","x":0.0,"y":0.0,"text":"","author":"","state":"open","at":""}])"},
        {R"([{"id":"a"},{"x":0.5,"text":"t","x":0.25}])", "error: duplicate field `x`"},
        {R"([{"id":"a"},{"x":"0.5"}])", "error: invalid type: string \"0.5\", expected f64"},
        {R"({"id":"a","id":"b"})", "error: invalid type: map, expected a sequence"},
        {R"([{"id":"a"}] x)", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        auto r = model::parse_comments(c.text);
        // The null cases must leave the loop here, because the comparison below needs a real
        // string.
        if (!c.out) {
            EXPECT_FALSE(r.ok()) << c.text;
            continue;
        }
        EXPECT_EQ(r ? dump_compact(to_json(*r)) : "error: " + r.error(), c.out) << c.text;
    }
}

TEST(CommentsFile, EmptyListIsWrittenAsBrackets) {
    test::TempDir t;
    // The explicit vector type matters: an empty list has no element to tell what it holds.
    ASSERT_TRUE(write_json(t / "comments.json", to_json(std::vector<model::NodeComment>{})).ok());
    EXPECT_EQ(test::read_file(t / "comments.json"), "[]\n");
}

TEST(CanvasDocJson, NullAnnotationsAndNoSessionKey) {
    model::CanvasNode node;
    node.meta = model::node_meta_from(Json::object(), "a");
    node.url = "tovrin://localhost/L3A/a/index.html";
    model::CanvasDoc doc;
    // A default layout starts with one page, so the list is cleared to get "pages":[].
    doc.layout.pages.clear();
    doc.nodes.push_back(node);
    // Unset annotations are written as null, but an unset session leaves no key at all.
    EXPECT_EQ(dump_compact(to_json(doc)),
              R"({"layout":{"version":1,"pages":[],"place":{},"links":[]},"nodes":[{"meta":)"
              R"({"id":"a","title":"a","kind":"component","w":640.0,"h":400.0,"entry":"index.html","status":"ready","by":"you","updatedAt":""},)"
              R"("comments":[],"annotations":null,"url":"tovrin://localhost/L3A/a/index.html"}]})");
    // An empty string is a value of its own and must not be written as null.
    doc.nodes[0].annotations = "";
    // Once set, even a default session is written in full: focused appears as null and the zoom as
    // 0.0.
    doc.session = model::Session{};
    EXPECT_EQ(dump_compact(to_json(doc)),
              R"({"layout":{"version":1,"pages":[],"place":{},"links":[]},"nodes":[{"meta":)"
              R"({"id":"a","title":"a","kind":"component","w":640.0,"h":400.0,"entry":"index.html","status":"ready","by":"you","updatedAt":""},)"
              R"("comments":[],"annotations":"","url":"tovrin://localhost/L3A/a/index.html"}],)"
              R"("session":{"page":"","selection":[],"focused":null,"viewport":{"x":0.0,"y":0.0,"zoom":0.0,"w":0.0,"h":0.0},"tool":"","at":""}})");
}

}  // namespace
}  // namespace tovrin
