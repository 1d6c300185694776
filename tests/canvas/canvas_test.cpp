/*
 * Checks the canvas kept under .tovrin: canvas.json with the layout, and one folder per node with
 * its node.json, comments and drawing. Reading merges these into one document and is lenient about
 * nodes and the session, but an existing canvas.json that cannot be read or parsed fails the whole
 * read. Writers validate the node id and path and refuse folders that links lead out of the
 * canvas. Removing a node or setting it aside changes both the folder and the layout, so the
 * layout has to be readable before a folder is touched. The last test runs removals in parallel to
 * show that they take turns on canvas.json.
 */
#include "canvas/canvas.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "core/base64.hpp"
#include "core/text.hpp"
#include "support/support.hpp"

namespace tovrin::canvas {
namespace {

using test::TempDir;
using test::write_file;
using Strings = std::vector<std::string>;

// Gives each test an empty project. Nothing is created under .tovrin until a test writes there,
// which lets the first test check reading without it.
class CanvasTest : public ::testing::Test {
protected:
    TempDir t;
    fs::path tv = t / ".tovrin";

    // The root goes in twice: as the path to read from, and as the text that ends up encoded in
    // node URLs.
    Result<model::CanvasDoc> read() { return read_doc(t.path(), t.str()); }
    // A failed read is recorded and an empty document returned, so the calling test carries on to
    // its own checks instead of reading a missing value.
    model::CanvasDoc doc() {
        auto r = read();
        EXPECT_TRUE(r.ok()) << r.error();
        return r.ok() ? *r : model::CanvasDoc{};
    }
    Strings ids() {
        Strings out;
        // Looping over a member of the returned temporary is sound because the range reference
        // keeps the whole document alive until the loop ends.
        for (auto& n : doc().nodes) out.push_back(n.meta.id);
        return out;
    }
    // The pointer refers into `d`, so pass a named document that outlives it. Null means no node
    // has that id.
    const model::CanvasNode* find(const model::CanvasDoc& d, const std::string& id) {
        for (auto& n : d.nodes)
            if (n.meta.id == id) return &n;
        return nullptr;
    }
    void node(const std::string& id, const std::string& node_json = "{}") {
        write_file(tv / "nodes" / id / "node.json", node_json);
    }
};

// ---- Reading ----

TEST_F(CanvasTest, AProjectWithoutCanvasFolderReadsAsTheDefault) {
    // The default layout has one page, p1. The absent session is left out of the JSON altogether.
    EXPECT_EQ(dump_compact(to_json(doc())),
              R"({"layout":{"version":1,"pages":[{"id":"p1","name":"Page 1"}],"place":{},"links":[]},"nodes":[]})");
    EXPECT_FALSE(fs::exists(tv)) << "reading creates nothing";
}

TEST_F(CanvasTest, CanvasJsonThatExistsMustBeReadable) {
    // A folder under the file's name exists but cannot be read as a file, so it must not pass for
    // a missing canvas.json.
    fs::create_directories(tv / "canvas.json");
    EXPECT_EQ(read().error(), "could not read canvas.json: " + errno_text(EISDIR));
    fs::remove(tv / "canvas.json");

    // A complete value followed by more text is refused, not cut off at the first value.
    write_file(tv / "canvas.json", R"({"version":1} trailing)");
    EXPECT_TRUE(starts_with(read().error(), "canvas.json is not valid: ")) << read().error();
    write_file(tv / "canvas.json", R"({"pages":[{"id":"p1"}]})");
    EXPECT_TRUE(starts_with(read().error(), "canvas.json is not valid: ")) << "page without name";
    // The byte 0xff can never occur in UTF-8. It is reported as a reading failure, ahead of any
    // verdict on the JSON.
    write_file(tv / "canvas.json", "{\"pages\":[],\"x\":\"\xff\"}");
    EXPECT_TRUE(starts_with(read().error(), "could not read canvas.json: ")) << read().error();

    fs::remove(tv / "canvas.json");
    fs::create_symlink(t / "missing-target", tv / "canvas.json");
    EXPECT_EQ(doc().layout, model::CanvasLayout{}) << "a link to nothing reads as the default";

    fs::remove(tv / "canvas.json");
    // Blanks around the value are fine, an unknown key is ignored and version 7 is kept. An empty
    // page list stays empty; the default page stands in only when the key is missing.
    write_file(tv / "canvas.json", R"(  {"version":7,"pages":[],"extra":true}
)");
    node("a");
    auto d = doc();
    EXPECT_EQ(d.layout.version, 7u);
    EXPECT_TRUE(d.layout.pages.empty());
    ASSERT_EQ(d.nodes.size(), 1u);

    // Root can read a file whatever its permission bits say, so the check would fail when the
    // tests run as root.
    if (::geteuid() != 0) {
        fs::permissions(tv / "canvas.json", fs::perms::none);
        EXPECT_EQ(read().error(), "could not read canvas.json: " + errno_text(EACCES));
    }
}

// The order is by byte value: digits, capitals, underscore, small letters. A name that is the
// beginning of another comes first, as with "hero" and "hero-wide".
TEST_F(CanvasTest, NodeFoldersInByteOrderOfTheirNames) {
    for (const std::string id : {"b", "A", "a-1", "a", "_x", "9", "hero-wide", "hero"}) node(id);
    EXPECT_EQ(ids(), (Strings{"9", "A", "_x", "a", "a-1", "b", "hero", "hero-wide"}));
}

// Entries that do not qualify are passed over in silence, without failing the read or hiding the
// good ones.
TEST_F(CanvasTest, EntriesThatAreNoNodesAreLeftOut) {
    node("ok");
    write_file(tv / "nodes/plain-file", "{}");
    node("with space");
    node(".hidden");
    // An id may have up to 80 characters: 81 is left out, 80 is kept.
    node(std::string(81, 'x'));
    node(std::string(80, 'y'));
    fs::create_directories(tv / "nodes/no-json");
    // node.json must hold exactly one valid JSON value in UTF-8, but not necessarily an object.
    // "[]" qualifies and yields a node made of defaults.
    node("empty", "");
    node("two-values", "{} {}");
    node("not-json", "{oops");
    node("array", "[]");
    node("not-utf8", "\"\xff\"");
    // A link to a node folder inside the canvas is a node named after the link; a link to a
    // folder outside it is not, nor is a link to nothing.
    fs::create_directory_symlink(tv / "nodes/ok", tv / "nodes/alias");
    write_file(t / "outside/node.json", R"({"title":"outside"})");
    fs::create_directory_symlink(t / "outside", tv / "nodes/escape");
    fs::create_directory_symlink(t / "nowhere", tv / "nodes/dangling");
    EXPECT_EQ(ids(), (Strings{"alias", "array", "ok", std::string(80, 'y')}));
}

TEST_F(CanvasTest, ANodesFolderThatLeadsElsewhereHasNoNodes) {
    write_file(t / "elsewhere/a/node.json", "{}");
    fs::create_directories(tv);
    // Here the link is the nodes folder itself. Each entry inside would look proper on its own, so
    // the check has to cover the parent as well.
    fs::create_directory_symlink(t / "elsewhere", tv / "nodes");
    EXPECT_EQ(ids(), Strings{});
}

// Fields are judged one at a time: one of the wrong type falls back to its default without
// spoiling the others. The id always comes from the folder, so "other" in the file is ignored.
TEST_F(CanvasTest, NodeJsonIsReadLeniently) {
    struct Case {
        std::string node_json;
        std::string meta;  // compact JSON of the NodeMeta read
    };
    // The fields every node has, with their defaults. Optional ones such as note, group or check
    // are written only when there is something to show.
    const std::string defaults =
        R"("kind":"component","w":640.0,"h":400.0,"entry":"index.html","status":"ready","by":"you","updatedAt":"")";
    // Some rows differ subtly. "Page" is a string but no known kind, so it becomes "other", while
    // the number 3 is no string and gives "component". A width of -5 is kept, as no range is
    // applied. An empty title, entry or by is kept, but an empty note is dropped. A check without
    // `tells` is dropped as a whole.
    const std::vector<Case> cases = {
        {"[]", R"({"id":"n","title":"n",)" + defaults + "}"},
        {"42", R"({"id":"n","title":"n",)" + defaults + "}"},
        {"null", R"({"id":"n","title":"n",)" + defaults + "}"},
        {R"({"id":"other","title":""})", R"({"id":"n","title":"",)" + defaults + "}"},
        {R"({"w":1e3,"h":null})", R"({"id":"n","title":"n","kind":"component","w":1000.0,"h":400.0,"entry":"index.html","status":"ready","by":"you","updatedAt":""})"},
        {R"({"w":-5,"h":"800"})", R"({"id":"n","title":"n","kind":"component","w":-5.0,"h":400.0,"entry":"index.html","status":"ready","by":"you","updatedAt":""})"},
        {R"({"kind":"Page","status":"done"})", R"({"id":"n","title":"n","kind":"other","w":640.0,"h":400.0,"entry":"index.html","status":"ready","by":"you","updatedAt":""})"},
        {R"({"kind":3,"status":"error"})", R"({"id":"n","title":"n","kind":"component","w":640.0,"h":400.0,"entry":"index.html","status":"error","by":"you","updatedAt":""})"},
        {R"({"kind":"terminal","by":"","updatedAt":"t","entry":""})", R"({"id":"n","title":"n","kind":"terminal","w":640.0,"h":400.0,"entry":"","status":"ready","by":"","updatedAt":"t"})"},
        {R"({"note":"","group":"g","from":"a","brief":"b","terminal":{"shell":"zsh","cwd":"/"}})", R"({"id":"n","title":"n",)" + defaults + R"(,"group":"g","from":"a","brief":"b","terminal":{"cwd":"/","shell":"zsh"}})"},
        {R"({"terminal":{},"note":"why"})", R"({"id":"n","title":"n",)" + defaults + R"(,"note":"why","terminal":{}})"},
        {R"({"terminal":"x","check":{"at":"t","ran":true,"clean":false,"fixes":2}})", R"({"id":"n","title":"n",)" + defaults + "}"},
        {R"({"check":{"at":"t","ran":true,"clean":false,"fixes":2,"tells":["glow"]}})", R"({"id":"n","title":"n",)" + defaults + R"(,"check":{"at":"t","ran":true,"clean":false,"fixes":2,"tells":["glow"]}})"},
    };
    // Every round overwrites the same folder, so there is exactly one node to compare.
    for (const auto& c : cases) {
        node("n", c.node_json);
        auto d = doc();
        ASSERT_EQ(d.nodes.size(), 1u) << c.node_json;
        EXPECT_EQ(dump_compact(to_json(d.nodes[0].meta)), c.meta) << c.node_json;
    }
}

// A node URL is the base64url form of the root text, then the id, then the entry with its slashes
// kept. A percent sign in the entry is encoded like any other special character: "a%41 b.html"
// becomes "a%2541%20b.html", so decoding once gives back the real file name.
TEST_F(CanvasTest, NodeUrlsCarryTheRootAsReceivedAndEncodeTheEntry) {
    node("hero", R"({"entry":"pages/x#y.html"})");
    node("pct", R"({"entry":"a%41 b.html"})");
    node("bare", R"({"entry":""})");
    const std::string b64 = base64url_encode(t.str());
    auto d = doc();
    EXPECT_EQ(find(d, "hero")->url, "tovrin://localhost/" + b64 + "/hero/pages/x%23y.html");
    EXPECT_EQ(find(d, "pct")->url, "tovrin://localhost/" + b64 + "/pct/a%2541%20b.html");
    EXPECT_EQ(find(d, "bare")->url, "tovrin://localhost/" + b64 + "/bare/");

    // The same folder spelled with a final slash gives a different encoded root, because the text
    // is used as received and not normalised. Node 0 is "bare", the first of the three in byte
    // order.
    auto slashed = read_doc(t.path(), t.str() + "/");
    ASSERT_TRUE(slashed.ok());
    EXPECT_EQ(slashed->nodes[0].url,
              "tovrin://localhost/" + base64url_encode(t.str() + "/") + "/bare/");
    EXPECT_NE(base64url_encode(t.str() + "/"), b64);
}

TEST_F(CanvasTest, CommentsDrawingsAndSessionAreReadLeniently) {
    node("good");
    // The second comment is an empty object, which is valid and filled with defaults, including
    // the state "open". The unknown key `extra` is dropped from the first.
    write_file(tv / "nodes/good/comments.json",
               R"([{"id":"c1","x":0.5,"y":1,"text":"bigger","author":"you","state":"working","at":"t","extra":1},{}])");
    write_file(tv / "nodes/good/annotations.svg", "<svg/>");
    node("bad");
    // A missing field is tolerated but a wrong type is not: "left" is no number, and the good
    // comment beside it is lost too.
    write_file(tv / "nodes/bad/comments.json", R"([{"id":"c1"},{"x":"left"}])");
    write_file(tv / "nodes/bad/annotations.svg", "");
    node("worse");
    write_file(tv / "nodes/worse/comments.json", R"([{"id":"a","id":"b"}])");
    write_file(tv / "nodes/worse/annotations.svg", "\xff\xfe");
    // The viewport is the part a session cannot do without; page, selection and tool fall back to
    // empty values. `edit` and `pick` are not carried over.
    write_file(tv / "session.json", R"({"viewport":{"x":1,"y":2,"zoom":1.5,"w":3,"h":4},"edit":{"a":1},"pick":{}})");

    auto d = doc();
    auto good = find(d, "good");
    ASSERT_EQ(good->comments.size(), 2u);
    EXPECT_EQ(dump_compact(to_json(good->comments)),
              R"([{"id":"c1","x":0.5,"y":1.0,"text":"bigger","author":"you","state":"working","at":"t"},{"id":"","x":0.0,"y":0.0,"text":"","author":"","state":"open","at":""}])");
    EXPECT_EQ(good->annotations, std::optional<std::string>("<svg/>"));
    EXPECT_TRUE(find(d, "bad")->comments.empty()) << "one bad comment spoils the list";
    EXPECT_EQ(find(d, "bad")->annotations, std::optional<std::string>("")) << "empty, not null";
    EXPECT_TRUE(find(d, "worse")->comments.empty()) << "a key given twice";
    EXPECT_FALSE(find(d, "worse")->annotations.has_value()) << "not UTF-8";
    ASSERT_TRUE(d.session.has_value());
    EXPECT_EQ(dump_compact(to_json(*d.session)),
              R"({"page":"","selection":[],"focused":null,"viewport":{"x":1.0,"y":2.0,"zoom":1.5,"w":3.0,"h":4.0},"tool":"","at":""})");

    // Four ways to lose the session: no viewport, an incomplete viewport, text after the value,
    // and a value that is no object. Each leaves the nodes intact and the key absent, not null.
    for (const std::string bad : {R"({"page":"p1"})", R"({"viewport":{"x":1}})", R"({"viewport":{"x":1,"y":2,"zoom":1,"w":3,"h":4}} x)", "[]"}) {
        write_file(tv / "session.json", bad);
        auto again = doc();
        EXPECT_FALSE(again.session.has_value()) << bad;
        EXPECT_EQ(again.nodes.size(), 3u);
        EXPECT_EQ(dump_compact(to_json(again)).find("\"session\""), std::string::npos);
    }
}

// ---- Writing ----

TEST_F(CanvasTest, SaveLayoutWritesTheWholeFile) {
    // Goes through from_json so that left-out parts get their defaults: version 1, page p1 and no
    // links. The stray `viewport` key is not written back.
    auto layout = from_json<model::CanvasLayout>(Json::parse(R"({"place":{"b":{"page":"p1","x":1,"y":2},"B":{"page":"p1","x":0,"y":0,"lock":false}},"viewport":{}})"));
    ASSERT_TRUE(layout.ok());
    ASSERT_TRUE(save_layout_at(t.path(), *layout).ok());
    // Places are written in byte order of their ids, so "B" precedes "b" although it was given
    // second. `lock` appears only where it was set, and coordinates keep a decimal point.
    EXPECT_EQ(test::read_file(tv / "canvas.json"), R"({
  "version": 1,
  "pages": [
    {
      "id": "p1",
      "name": "Page 1"
    }
  ],
  "place": {
    "B": {
      "page": "p1",
      "x": 0.0,
      "y": 0.0,
      "lock": false
    },
    "b": {
      "page": "p1",
      "x": 1.0,
      "y": 2.0
    }
  },
  "links": []
}
)");
}

// The result tells whether a node.json was written. An existing one is never touched, so the
// second call returns false and title "B" is discarded.
TEST_F(CanvasTest, EnsureNodeWritesANewNodeJsonOnce) {
    // The stored file keeps kind, title and w, and gains an entry. The id is left out because the
    // folder name carries it; brief, terminal, check and the unknown `mine` are dropped too. The
    // wrong type of w passes unchanged, since reading deals with that.
    const Json meta = Json::parse(
        R"({"id":"n1","title":"A","w":"wide","brief":"b","terminal":{},"check":{},"mine":1,"kind":"page"})");
    EXPECT_EQ(*ensure_node_at(t.path(), "n1", meta), true);
    const std::string written = R"({
  "entry": "index.html",
  "kind": "page",
  "title": "A",
  "w": "wide"
}
)";
    EXPECT_EQ(test::read_file(tv / "nodes/n1/node.json"), written);
    EXPECT_EQ(*ensure_node_at(t.path(), "n1", Json::parse(R"({"id":"n1","title":"B"})")), false);
    EXPECT_EQ(test::read_file(tv / "nodes/n1/node.json"), written);

    // A folder that exists without node.json still counts as new and gets the file.
    fs::create_directories(tv / "nodes/bare");
    EXPECT_EQ(*ensure_node_at(t.path(), "bare", Json::parse(R"({"id":"bare"})")), true);
    EXPECT_EQ(test::read_file(tv / "nodes/bare/node.json"), "{\n  \"entry\": \"index.html\"\n}\n");

    // An entry that climbs out of the folder, is absolute, is empty or is no string is replaced by
    // index.html. "./a.html" stays inside and is kept as spelled.
    const std::vector<std::pair<std::string, std::string>> entries = {
        {R"("../x.html")", "index.html"}, {R"("/x.html")", "index.html"}, {R"("")", "index.html"},
        {"7", "index.html"},              {R"("pages/a.html")", "pages/a.html"},
        {R"("./a.html")", "./a.html"},
    };
    int i = 0;
    for (const auto& [given, kept] : entries) {
        // Each case needs a fresh id, because a node.json that already exists would not be
        // rewritten.
        std::string id = "e" + std::to_string(i++);
        ASSERT_TRUE(*ensure_node_at(t.path(), id, Json::parse(R"({"id":")" + id + R"(","entry":)" + given + "}")));
        EXPECT_EQ(Json::parse(test::read_file(tv / "nodes" / id / "node.json"))["entry"], kept) << given;
    }
}

TEST_F(CanvasTest, EnsureNodeRefusals) {
    // Both arguments are wrong here and the id is reported, so it is checked before the meta.
    EXPECT_EQ(ensure_node_at(t.path(), "..", Json::array()).error(), "not a valid node id: \"..\"");
    EXPECT_EQ(ensure_node_at(t.path(), "n", Json::array()).error(), "the node meta must be an object");
    // The meta must repeat the id exactly, in the same case and as a string. A missing id is
    // refused in the same way.
    EXPECT_EQ(ensure_node_at(t.path(), "hero", Json::parse(R"({"id":"Hero"})")).error(),
              "the node meta does not name hero");
    EXPECT_EQ(ensure_node_at(t.path(), "hero", Json::parse(R"({"id":1})")).error(),
              "the node meta does not name hero");
    EXPECT_EQ(ensure_node_at(t.path(), "hero", Json::parse("{}")).error(), "the node meta does not name hero");

    write_file(tv / "nodes/file", "x");
    EXPECT_EQ(ensure_node_at(t.path(), "file", Json::parse(R"({"id":"file"})")).error(), "file is not a node folder");
    node("real");
    // This link stays inside the canvas, and reading would accept it as a node, but creating a
    // node.json through it is refused.
    fs::create_directory_symlink(tv / "nodes/real", tv / "nodes/link");
    EXPECT_EQ(ensure_node_at(t.path(), "link", Json::parse(R"({"id":"link"})")).error(), "link is not a node folder");

    TempDir other;
    // With a file in place of .tovrin, looking up the node fails with something other than "not
    // found". That must surface as an error and not be taken for a new node.
    write_file(other / ".tovrin", "a file where the folder goes");
    auto r = ensure_node_at(other.path(), "n", Json::parse(R"({"id":"n"})"));
    EXPECT_TRUE(starts_with(r.error(), "could not read n: ")) << r.error();
}

TEST_F(CanvasTest, NoWriterFollowsANodeFolderOutOfTheCanvas) {
    fs::create_directories(t / "outside");
    fs::create_directories(tv / "nodes");
    fs::create_directory_symlink(t / "outside", tv / "nodes/evil");
    // node.json may create a node, so its refusal is about the folder. The other writers need an
    // existing node and report that there is none.
    EXPECT_EQ(write_node_file_at(t.path(), "evil", "node.json", "{}").error(), "evil is not a node folder");
    EXPECT_EQ(write_node_file_at(t.path(), "evil", "index.html", "x").error(), "no node named evil");
    EXPECT_EQ(write_comments_at(t.path(), "evil", {}).error(), "no node named evil");
    EXPECT_EQ(write_annotations_at(t.path(), "evil", "<svg/>").error(), "no node named evil");
    EXPECT_TRUE(fs::is_empty(t / "outside"));

    // The same through a `nodes` folder that is itself a link.
    TempDir p;
    fs::create_directories(p / "elsewhere/n");
    fs::create_directories(p / ".tovrin");
    fs::create_directory_symlink(p / "elsewhere", p / ".tovrin/nodes");
    EXPECT_EQ(ensure_node_at(p.path(), "m", Json::parse(R"({"id":"m"})")).error(), "m is not a node folder");
    EXPECT_EQ(write_node_file_at(p.path(), "m", "node.json", "{}").error(), "m is not a node folder");
    EXPECT_EQ(write_annotations_at(p.path(), "n", "<svg/>").error(), "no node named n");
    // Removal succeeds, because for this canvas n does not exist; the checks below show that the
    // folder behind the link was left alone.
    ASSERT_TRUE(remove_node_at(p.path(), "n").ok());
    EXPECT_TRUE(fs::is_directory(p / "elsewhere/n")) << "nothing deleted through the link";
    EXPECT_EQ(fs::directory_iterator(p / "elsewhere")->path().filename(), "n");
}

TEST_F(CanvasTest, WriteNodeFile) {
    // Writing node.json is what brings a node folder into being, with the content taken byte for
    // byte.
    ASSERT_TRUE(write_node_file_at(t.path(), "fresh", "node.json", R"({"title":"x"})").ok());
    EXPECT_EQ(test::read_file(tv / "nodes/fresh/node.json"), R"({"title":"x"})");
    EXPECT_EQ(write_node_file_at(t.path(), "ghost", "index.html", "x").error(), "no node named ghost");
    // The exception holds for the exact name "node.json" only. Another case or a leading "./" is
    // treated as an ordinary file, which needs the node to exist.
    EXPECT_EQ(write_node_file_at(t.path(), "ghost", "Node.json", "x").error(), "no node named ghost");
    EXPECT_EQ(write_node_file_at(t.path(), "ghost", "./node.json", "x").error(), "no node named ghost");
    EXPECT_EQ(write_node_file_at(t.path(), "a b", "node.json", "x").error(), "not a valid node id: \"a b\"");

    // Missing folders below the node are created on the way to the file.
    ASSERT_TRUE(write_node_file_at(t.path(), "fresh", "assets/deep/x.css", "body{}").ok());
    EXPECT_EQ(test::read_file(tv / "nodes/fresh/assets/deep/x.css"), "body{}");
    EXPECT_EQ(write_node_file_at(t.path(), "fresh", "../canvas.json", "{}").error(),
              "the path leaves its folder: ../canvas.json");
    EXPECT_EQ(write_node_file_at(t.path(), "fresh", "", "x").error(), "the path names no file");
    // The length is passed because a plain literal would end at the NUL: 10 characters, the NUL
    // and 4 more make 15.
    EXPECT_EQ(write_node_file_at(t.path(), "fresh", std::string("index.html\0.png", 15), "x").error(),
              R"(the path holds a NUL byte: "index.html\0.png")");
    // Had the path been cut at the NUL, index.html would now exist.
    EXPECT_FALSE(fs::exists(tv / "nodes/fresh/index.html"));
    EXPECT_FALSE(fs::exists(tv / "canvas.json"));
}

TEST_F(CanvasTest, CommentsAndDrawings) {
    node("n");
    // An empty list is written as "[]" and does not delete the file.
    ASSERT_TRUE(write_comments_at(t.path(), "n", {}).ok());
    EXPECT_EQ(test::read_file(tv / "nodes/n/comments.json"), "[]\n");
    // Fields that are not set come out with their defaults, the same ones reading uses for an
    // empty comment.
    model::NodeComment c;
    c.id = "c1";
    c.x = 0.25;
    c.text = "move";
    ASSERT_TRUE(write_comments_at(t.path(), "n", {c}).ok());
    EXPECT_EQ(test::read_file(tv / "nodes/n/comments.json"), R"([
  {
    "id": "c1",
    "x": 0.25,
    "y": 0.0,
    "text": "move",
    "author": "",
    "state": "open",
    "at": ""
  }
]
)");
    EXPECT_EQ(write_comments_at(t.path(), "m", {}).error(), "no node named m");

    // An empty drawing is stored as an empty file, which reads back as an empty string and not as
    // "no drawing".
    ASSERT_TRUE(write_annotations_at(t.path(), "n", "").ok());
    EXPECT_TRUE(fs::exists(tv / "nodes/n/annotations.svg"));
    EXPECT_EQ(fs::file_size(tv / "nodes/n/annotations.svg"), 0u);
    EXPECT_EQ(write_annotations_at(t.path(), "m", "<svg/>").error(), "no node named m");
}

// ---- Removing ----

const char* kBusyLayout = R"({
  "place": {"alpha": {"page":"p1","x":0,"y":0}, "beta": {"page":"p1","x":1,"y":1}},
  "links": [{"from":"alpha","to":"beta"}, {"from":"beta","to":"alpha"}, {"from":"beta","to":"gamma"}],
  "approvals": {"alpha":"approved","beta":"rejected"},
  "groups": [{"id":"g1","name":"AB","nodes":["alpha","beta"]},
             {"id":"g2","name":"ABG","nodes":["alpha","beta","gamma"]},
             {"id":"g3","name":"D","nodes":["delta"]}],
  "marks": [{"id":"m1","targets":["alpha","beta"],"from":"alpha","to":"beta"},
            {"id":"m2","targets":["alpha"]}, "alpha"]
})";

// Both links that touch alpha go, in either direction; beta to gamma stays, though gamma has no
// place. Taking alpha out leaves g1 with one node, so the group is dropped, while g2 keeps two. g3
// never held alpha but has a single node, so it goes as well. Mark m1 loses its `from`, m2 loses
// its emptied target list, and the bare string "alpha" is passed through as it is no mark object.
TEST_F(CanvasTest, RemoveNodeCleansEveryReference) {
    write_file(tv / "canvas.json", kBusyLayout);
    node("alpha");
    write_file(tv / "nodes/alpha/index.html", "x");
    ASSERT_TRUE(remove_node_at(t.path(), "alpha").ok());
    EXPECT_FALSE(fs::exists(tv / "nodes/alpha"));
    auto layout = read_layout(tv);
    ASSERT_TRUE(layout.ok()) << layout.error();
    EXPECT_EQ(dump_compact(to_json(*layout)),
              R"({"version":1,"pages":[{"id":"p1","name":"Page 1"}],"place":{"beta":{"page":"p1","x":1.0,"y":1.0}},"links":[{"from":"beta","to":"gamma"}],"approvals":{"beta":"rejected"},"groups":[{"id":"g2","name":"ABG","nodes":["beta","gamma"]}],"marks":[{"id":"m1","targets":["beta"],"to":"beta"},{"id":"m2"},"alpha"]})");
}

// Setting aside cleans the layout as removal does, but moves the folder to .conflicts under its id
// and the given stamp. The returned path is relative to .tovrin.
TEST_F(CanvasTest, SetAsideNodeKeepsItsFilesUnderConflicts) {
    write_file(tv / "canvas.json", kBusyLayout);
    node("alpha");
    write_file(tv / "nodes/alpha/index.html", "mine");
    write_file(tv / "nodes/alpha/assets/a.png", "png");
    auto r = set_aside_node_at(t.path(), "alpha", "2026-01-02T03-04-05-006Z");
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, ".conflicts/alpha-2026-01-02T03-04-05-006Z");
    EXPECT_FALSE(fs::exists(tv / "nodes/alpha"));
    EXPECT_EQ(test::read_file(tv / ".conflicts/alpha-2026-01-02T03-04-05-006Z/index.html"), "mine");
    EXPECT_EQ(test::read_file(tv / ".conflicts/alpha-2026-01-02T03-04-05-006Z/assets/a.png"), "png");
    EXPECT_EQ(read_layout(tv)->place.count("alpha"), 0u);
    EXPECT_EQ(read_layout(tv)->place.count("beta"), 1u);

    // The same stamp again does not overwrite the first copy.
    node("alpha");
    // A taken destination gets a number, so the earlier copy keeps its content.
    EXPECT_EQ(*set_aside_node_at(t.path(), "alpha", "2026-01-02T03-04-05-006Z"), ".conflicts/alpha-2026-01-02T03-04-05-006Z-2");
    EXPECT_EQ(test::read_file(tv / ".conflicts/alpha-2026-01-02T03-04-05-006Z/index.html"), "mine");

    // Nothing to move is a success with an empty path, which callers must tell apart from a real
    // destination.
    EXPECT_EQ(*set_aside_node_at(t.path(), "ghost", "s"), "");
    // The stamp becomes part of a folder name, so one with a path in it is refused, just like such
    // an id.
    EXPECT_EQ(set_aside_node_at(t.path(), "beta", "../x").error(), "not a valid stamp");
    EXPECT_EQ(set_aside_node_at(t.path(), "../x", "s").error(), "not a valid node id: \"../x\"");
}

TEST_F(CanvasTest, SetAsideNodeMovesNothingWhenTheLayoutCannotBeRead) {
    node("keep");
    write_file(tv / "canvas.json", "{ not json");
    EXPECT_FALSE(set_aside_node_at(t.path(), "keep", "s").ok());
    EXPECT_TRUE(fs::is_directory(tv / "nodes/keep"));
    EXPECT_FALSE(fs::exists(tv / ".conflicts"));
}

TEST_F(CanvasTest, WriteNodeFileIfUnchanged) {
    node("n");
    write_file(tv / "nodes/n/index.html", "v1");
    struct Case {
        // No value means the file is expected to be absent, which differs from expecting an empty
        // file.
        std::optional<std::string> expected;
        std::string file;
        bool written;
    };
    // The rows run in order on one folder. The third needs other.html to be missing, so it must
    // come before the fourth, which creates it.
    for (const auto& [expected, file, written] : std::vector<Case>{
             {"v0", "index.html", false},           // changed since it was read
             {std::nullopt, "index.html", false},    // expected absent, but there
             {"v1", "other.html", false},            // expected there, but absent
             {std::nullopt, "other.html", true},     // absent as expected
             {"v1", "index.html", true},
         }) {
        auto r = write_node_file_if_at(t.path(), "n", file, "next", expected);
        // A mismatch is an ordinary answer of false; errors are kept for a bad path or a missing
        // node, as in the last two checks.
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(*r, written) << file << " expecting " << expected.value_or("(absent)");
    }
    EXPECT_EQ(test::read_file(tv / "nodes/n/index.html"), "next");
    EXPECT_EQ(write_node_file_if_at(t.path(), "n", "../canvas.json", "{}", std::nullopt).ok(), false);
    EXPECT_EQ(write_node_file_if_at(t.path(), "ghost", "index.html", "x", std::nullopt).error(), "no node named ghost");
}

TEST_F(CanvasTest, RemoveNodeWithoutFolderOrLayout) {
    // Removing an unknown node succeeds and still writes canvas.json, here with the default layout
    // because there was none.
    ASSERT_TRUE(remove_node_at(t.path(), "ghost").ok());
    EXPECT_EQ(dump_compact(*parse_json(test::read_file(tv / "canvas.json"))),
              R"({"links":[],"pages":[{"id":"p1","name":"Page 1"}],"place":{},"version":1})");

    // A plain file under the node's name is no node folder, so it survives while its place in the
    // layout is cleared.
    write_file(tv / "nodes/plain", "a plain file");
    write_file(tv / "canvas.json", R"({"place":{"plain":{"page":"p1","x":0,"y":0}}})");
    ASSERT_TRUE(remove_node_at(t.path(), "plain").ok());
    EXPECT_TRUE(fs::is_regular_file(tv / "nodes/plain"));
    EXPECT_TRUE(read_layout(tv)->place.empty());

    EXPECT_EQ(remove_node_at(t.path(), "../x").error(), "not a valid node id: \"../x\"");
}

// Even a broken canvas.json is left byte for byte as it was, so a person can still repair it.
TEST_F(CanvasTest, RemoveNodeLeavesEverythingWhenTheLayoutCannotBeRead) {
    node("keep");
    write_file(tv / "canvas.json", "{ not json");
    auto r = remove_node_at(t.path(), "keep");
    EXPECT_TRUE(starts_with(r.error(), "canvas.json is not valid: ")) << r.error();
    EXPECT_TRUE(fs::exists(tv / "nodes/keep/node.json"));
    EXPECT_EQ(test::read_file(tv / "canvas.json"), "{ not json");
}

TEST_F(CanvasTest, RemovingALinkedNodeRemovesTheLinkNotItsTarget) {
    node("real");
    fs::create_directory_symlink(tv / "nodes/real", tv / "nodes/alias");
    ASSERT_TRUE(remove_node_at(t.path(), "alias").ok());
    // symlink_status looks at the link itself. Plain exists() would follow it and could not tell a
    // removed link from one whose target had gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(tv / "nodes/alias")));
    EXPECT_TRUE(fs::exists(tv / "nodes/real/node.json"));
}

TEST_F(CanvasTest, RemovalsAndSavesOfOneProjectDoNotLoseEachOther) {
    // Each removal reads, changes and writes canvas.json; without one lock per project the
    // later writes would bring back places that earlier removals took out.
    constexpr int kNodes = 24;
    // Only the layout is filled. The nodes have no folders, so every removal comes down to its
    // change of canvas.json.
    model::CanvasLayout layout;
    for (int i = 0; i < kNodes; ++i) {
        model::Place p;
        p.page = "p1";
        layout.place["n" + std::to_string(i)] = p;
    }
    ASSERT_TRUE(save_layout_at(t.path(), layout).ok());
    std::vector<std::thread> threads;
    for (int i = 0; i < kNodes; ++i) {
        // Spelled two ways: the lock belongs to the folder, not to the text.
        fs::path root = i % 2 ? t.path() : fs::path(t.str() + "/");
        // Root and index are captured by value, because both change or go out of scope while the
        // thread may still be running.
        threads.emplace_back([root, i] { EXPECT_TRUE(remove_node_at(root, "n" + std::to_string(i)).ok()); });
    }
    for (auto& th : threads) th.join();
    // The layout ends up empty only if no thread wrote back a copy it had read before another's
    // removal.
    EXPECT_TRUE(read_layout(tv)->place.empty());
}

}  // namespace
}  // namespace tovrin::canvas
