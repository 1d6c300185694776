// The canvas rows of the command table: arguments read by key, the project folder checked
// first, answers in their JSON forms.
#include <gtest/gtest.h>

#include "app/dispatch.hpp"
#include "canvas/watch.hpp"
#include "core/base64.hpp"
#include "core/text.hpp"
#include "support/support.hpp"

namespace tovrin::app {
namespace {

using namespace std::chrono_literals;
using test::TempDir;
namespace fs = std::filesystem;

// Members are built in declaration order, so sink must stay above app, whose initialiser reads it.
class CanvasCommands : public ::testing::Test {
protected:
    TempDir t;
    std::shared_ptr<test::RecordingSink> sink = std::make_shared<test::RecordingSink>();
    App app{sink};

    // The watchers are managed before a test body runs, so watch_canvas and a later unwatch_canvas
    // meet in the same object.
    void SetUp() override { app.manage(std::make_shared<canvas::Watchers>()); }

    // Runs the row's handler directly, without a dispatcher, so the outcome is simply the return
    // value and no test here waits for an answer.
    Outcome call(std::string_view name, Json args) {
        const CommandDef* def = find_command(name);
        // ASSERT_NE would not compile in a function that returns a value, so the failure is
        // recorded here and the next line keeps the null pointer from being dereferenced.
        EXPECT_NE(def, nullptr) << name;
        if (!def) return fail("no such command");
        return run_handler(*def, Call(def->name, std::move(args), app));
    }
    // Starts from the test's own folder as root and then adds the given keys; a "root" among them
    // would replace it.
    Json args(std::initializer_list<std::pair<const std::string, Json>> more) {
        Json a = Json::object();
        a["root"] = t.str();
        for (const auto& [k, v] : more) a[k] = v;
        return a;
    }
};

TEST_F(CanvasCommands, EveryCanvasCommandChecksTheProjectFolderFirst) {
    const std::vector<std::pair<std::string, Json>> calls = {
        {"canvas", Json::object()},
        {"save_layout", {{"layout", Json::object()}}},
        {"write_session", {{"session", {{"viewport", {{"x", 0}, {"y", 0}, {"zoom", 1}, {"w", 1}, {"h", 1}}}}}}},
        {"ensure_node", {{"nodeId", "n"}, {"meta", {{"id", "n"}}}}},
        {"remove_node", {{"nodeId", "n"}}},
        {"write_node_file", {{"nodeId", "n"}, {"file", "node.json"}, {"contents", "{}"}}},
        {"write_comments", {{"nodeId", "n"}, {"comments", Json::array()}}},
        {"write_annotations", {{"nodeId", "n"}, {"svg", ""}}},
        {"watch_canvas", Json::object()},
        {"write_node_asset", {{"nodeId", "n"}, {"name", "a.png"}, {"base64", "eA=="}}},
        {"list_node_assets", {{"nodeId", "n"}}},
        {"set_aside_node", {{"nodeId", "n"}}},
        {"write_node_file_if", {{"nodeId", "n"}, {"file", "index.html"}, {"contents", "x"}, {"expected", "y"}}},
    };
    // The pair is taken by value because calls is const and root is rewritten twice on the same
    // copy.
    for (auto [name, a] : calls) {
        a["root"] = "relative";
        EXPECT_EQ(call(name, a).error(), "the project path is not absolute: relative") << name;
        // This root is absolute, so it passes the first check and has to be stopped by the second,
        // which looks at the disk.
        a["root"] = t.str() + "/missing";
        EXPECT_EQ(call(name, a).error(), "not a folder: " + t.str() + "/missing") << name;
    }
    EXPECT_FALSE(fs::exists(t / ".tovrin"));
    // unwatch_canvas takes any text.
    EXPECT_TRUE(call("unwatch_canvas", {{"root", "relative"}}).value().is_null());
}

// The steps build on each other: node n is created, filled, read back, rewritten and removed, and
// then m is set aside. Moving a step changes the answers after it.
TEST_F(CanvasCommands, AnswersInTheirJsonForms) {
    EXPECT_TRUE(call("ensure_node", args({{"nodeId", "n"}, {"meta", {{"id", "n"}, {"title", "N"}}}})).value() == true);
    // The node exists by now, so the answer is false and its meta stays: the title "N" is still
    // there when the canvas is read below.
    EXPECT_TRUE(call("ensure_node", args({{"nodeId", "n"}, {"meta", {{"id", "n"}}}})).value() == false);
    EXPECT_TRUE(call("write_node_file", args({{"nodeId", "n"}, {"file", "index.html"}, {"contents", "<p>"}})).value().is_null());
    // The answer is a path inside the node's folder with the name in lower case: "Shot.PNG"
    // becomes "assets/shot.png".
    EXPECT_EQ(call("write_node_asset", args({{"nodeId", "n"}, {"name", "Shot.PNG"}, {"base64", "eA=="}})).value(),
              "assets/shot.png");
    EXPECT_EQ(dump_compact(call("list_node_assets", args({{"nodeId", "n"}})).value()), R"(["assets/shot.png"])");

    auto doc = call("canvas", args({}));
    ASSERT_TRUE(doc.ok()) << doc.error();
    // The node was made with an id and a title; the other members are filled in on the way.
    // Comparing text also pins the member order and the sizes written as 640.0 rather than 640.
    EXPECT_EQ(dump_compact((*doc)["nodes"][0]["meta"]),
              R"({"id":"n","title":"N","kind":"component","w":640.0,"h":400.0,"entry":"index.html","status":"ready","by":"you","updatedAt":""})");
    // The project path goes in as base64url, whose alphabet has no slash, so the whole path stays
    // one segment before the node id and the entry file.
    EXPECT_EQ((*doc)["nodes"][0]["url"], "tovrin://localhost/" + base64url_encode(t.str()) + "/n/index.html");
    EXPECT_TRUE((*doc)["nodes"][0]["annotations"].is_null());

    // The file still holds "<p>", so expecting "<i>" answers false and must leave it alone; the
    // next call expects "<p>" and succeeds only because of that.
    EXPECT_TRUE(call("write_node_file_if", args({{"nodeId", "n"}, {"file", "index.html"}, {"contents", "<b>"}, {"expected", "<i>"}})).value() == false);
    EXPECT_TRUE(call("write_node_file_if", args({{"nodeId", "n"}, {"file", "index.html"}, {"contents", "<b>"}, {"expected", "<p>"}})).value() == true);
    // A null expectation matches a file that does not exist yet, as new.html does not.
    EXPECT_TRUE(call("write_node_file_if", args({{"nodeId", "n"}, {"file", "new.html"}, {"contents", "x"}, {"expected", nullptr}})).value() == true);

    EXPECT_TRUE(call("remove_node", args({{"nodeId", "n"}})).value().is_null());
    EXPECT_FALSE(fs::exists(t / ".tovrin/nodes/n"));

    ASSERT_TRUE(call("ensure_node", args({{"nodeId", "m"}, {"meta", {{"id", "m"}}}})).ok());
    auto aside = call("set_aside_node", args({{"nodeId", "m"}}));
    ASSERT_TRUE(aside.ok()) << aside.error();
    const std::string where = aside->get<std::string>();
    EXPECT_TRUE(starts_with(where, ".conflicts/m-")) << where;
    // The folder's own leading dot would match, so the prefix ".conflicts/" is cut off and just
    // the "m-" name is searched.
    EXPECT_EQ(where.substr(std::string(".conflicts/").size()).find_first_of(":."), std::string::npos)
        << "the stamp is a plain file name: " << where;
    EXPECT_TRUE(fs::is_regular_file(t / ".tovrin" / where / "node.json"));
    EXPECT_FALSE(fs::exists(t / ".tovrin/nodes/m"));
}

TEST_F(CanvasCommands, ArgumentsThatDoNotReadWriteNothing) {
    // Only the start of the message is compared, up to the colon; the reason after it is left
    // open.
    auto r = call("save_layout", args({{"layout", {{"place", {{"a", {{"page", "p1"}, {"x", 1}}}}}}}}));
    EXPECT_TRUE(starts_with(r.error(), "invalid args `layout` for command `save_layout`: ")) << r.error();
    auto s = call("write_session", args({{"session", {{"page", "p1"}}}}));
    EXPECT_TRUE(starts_with(s.error(), "invalid args `session` for command `write_session`: ")) << s.error();
    EXPECT_NE(s.error().find("viewport"), std::string::npos) << s.error();
    auto m = call("ensure_node", args({{"nodeId", "n"}}));
    EXPECT_EQ(m.error(), "invalid args `meta` for command `ensure_node`: command ensure_node missing required key meta");
    // A null meta counts as present, so it gets past the missing-key message above and is refused
    // by a different one.
    EXPECT_EQ(call("ensure_node", args({{"nodeId", "n"}, {"meta", nullptr}})).error(), "the node meta must be an object");
    // The root was valid in all these calls, so a .tovrin folder here would mean something was
    // written before the arguments were read.
    EXPECT_FALSE(fs::exists(t / ".tovrin"));
}

TEST_F(CanvasCommands, WatchUsesTheManagedWatchers) {
    ASSERT_TRUE(call("watch_canvas", args({})).ok());
    // The watch has to be running before this write, since the write is the change it should
    // report.
    test::write_file(t / ".tovrin/nodes/a/node.json", "{}");
    EXPECT_TRUE(sink->wait_for([](const auto& e) { return !e.empty(); }, 10s));
    auto got = sink->named("canvas-changed");
    // The wait accepts an event of any name, so the list filtered by name may still be empty and
    // is checked before its first entry is read.
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0].payload, t.str());
    EXPECT_TRUE(call("unwatch_canvas", args({})).value().is_null());
}

}  // namespace
}  // namespace tovrin::app
