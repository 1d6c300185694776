// A project whose canvas folder, nodes folder or one node folder is a link to a folder outside
// it: no command creates, changes, deletes or reads a file outside the project.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <map>
#include <thread>

#include "app/lib.hpp"
#include "calls.hpp"
#include "canvas/nodes.hpp"
#include "core/base64.hpp"
#include "core/text.hpp"
#include "support/support.hpp"

namespace tovrin::app {
namespace {

using tovrin::test::TempDir;
using tovrin::test::write_file;
namespace fs = std::filesystem;

const std::string MARK = "OUTSIDE-MARK";

// A whole canvas folder whose every file carries the mark: a layout, a session, a terminal node
// with its log, a page and an image, and a request in the agents' inbox.
void fill_canvas(const fs::path& c) {
    write_file(c / "canvas.json", R"({"pages":[{"id":"p1","name":")" + MARK + R"("}]})");
    write_file(c / "session.json", R"({"viewport":{"x":0,"y":0,"zoom":1,"w":1,"h":1},"page":")" + MARK + R"("})");
    write_file(c / "nodes/x/node.json",
               R"({"id":"x","title":")" + MARK +
                   R"(","kind":"terminal","terminal":{"cwd":"/","shell":"/bin/sh","status":"exited"}})");
    write_file(c / "nodes/x/terminal.log", MARK + "\r\n");
    write_file(c / "nodes/x/index.html", "<p>" + MARK + "</p>");
    write_file(c / "nodes/x/assets/shot.png", MARK);
    write_file(c / "terminal/inbox/r1.json", R"({"id":"r1","kind":"open","command":"touch )" + MARK + R"("})");
}

struct Entry {
    std::string content;  // file bytes, link target, or "" for a folder
    std::int64_t mtime_ns;
    unsigned mode;
    bool operator==(const Entry&) const = default;
};

// Every entry under `dir` (links not followed) with its bytes, modification time and mode.
std::map<std::string, Entry> snapshot(const fs::path& dir) {
    std::map<std::string, Entry> out;
    for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
        struct stat st{};
        ::lstat(it->path().c_str(), &st);
        Entry e{"", st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec, st.st_mode};
        if (S_ISREG(st.st_mode)) e.content = tovrin::test::read_file(it->path());
        if (S_ISLNK(st.st_mode)) e.content = fs::read_symlink(it->path()).string();
        out[fs::relative(it->path(), dir).string()] = e;
    }
    return out;
}

struct Layout {
    std::string name;
    // Makes the link inside `project` to the canvas tree under `outside`.
    std::function<void(const fs::path& project, const fs::path& outside)> link;
};

const std::vector<Layout> LAYOUTS = {
    {".tovrin", [](const fs::path& p, const fs::path& o) { fs::create_directory_symlink(o, p / ".tovrin"); }},
    {".tovrin/nodes",
     [](const fs::path& p, const fs::path& o) {
         fs::create_directories(p / ".tovrin");
         fs::create_directory_symlink(o / "nodes", p / ".tovrin/nodes");
     }},
    {".tovrin/nodes/x",
     [](const fs::path& p, const fs::path& o) {
         fs::create_directories(p / ".tovrin/nodes");
         fs::create_directory_symlink(o / "nodes/x", p / ".tovrin/nodes/x");
     }},
};

TEST(LinkedFolders, NoCommandReachesAFileOutsideTheProject) {
    for (const auto& layout : LAYOUTS) {
        SCOPED_TRACE(layout.name);
        TempDir t;
        const fs::path project = t / "project", outside = t / "outside";
        fs::create_directories(project);
        fill_canvas(outside);
        layout.link(project, outside);
        const auto before = snapshot(outside);

        auto sink = std::make_shared<tovrin::test::RecordingSink>();
        std::vector<std::string> answers;
        {
            Application application;
            application.events().subscribe(sink);
            auto args = [&](Json more) {
                more["root"] = project.string();
                return dump_compact(more);
            };
            const std::vector<std::pair<std::string, Json>> calls = {
                {"canvas", Json::object()},
                {"save_layout", {{"layout", Json::object()}}},
                {"write_session", {{"session", {{"viewport", {{"x", 0}, {"y", 0}, {"zoom", 1}, {"w", 1}, {"h", 1}}}}}}},
                {"ensure_node", {{"nodeId", "x"}, {"meta", {{"id", "x"}}}}},
                {"ensure_node", {{"nodeId", "n"}, {"meta", {{"id", "n"}}}}},
                {"write_node_file", {{"nodeId", "x"}, {"file", "index.html"}, {"contents", "new"}}},
                {"write_node_file", {{"nodeId", "x"}, {"file", "node.json"}, {"contents", "{}"}}},
                {"write_comments", {{"nodeId", "x"}, {"comments", Json::array()}}},
                {"write_annotations", {{"nodeId", "x"}, {"svg", "<svg/>"}}},
                {"write_node_asset", {{"nodeId", "x"}, {"name", "a.png"}, {"base64", "eA=="}}},
                {"list_node_assets", {{"nodeId", "x"}}},
                {"watch_canvas", Json::object()},
                {"unwatch_canvas", Json::object()},
                {"terminals", Json::object()},
                {"terminal_replay", {{"id", "x"}}},
                {"terminal_open", {{"req", {{"id", "x"}}}}},
                {"terminal_open", {{"req", {{"command", "true"}}}}},
                {"terminal_watch", Json::object()},
                {"worktree", {{"branch", "feature"}}},
                {"remove_node", {{"nodeId", "x"}}},
            };
            for (const auto& [name, a] : calls) answers.push_back(name + ": " + test::call(application.dispatcher(), name, args(a)));
            // An inbox poll or two, had the watch above started one.
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            (void)test::call(application.dispatcher(), "terminal_unwatch", args(Json::object()));

            // The node file server answers nothing from there either.
            auto r = canvas::respond(
                {"tovrin://localhost/" + base64url_encode(project.string()) + "/x/index.html", {}, {}}, {});
            answers.push_back("respond: " + std::to_string(r.status) + " " + r.body);
        }

        for (const auto& a : answers) EXPECT_EQ(a.find(MARK), std::string::npos) << a;
        for (const auto& e : sink->events()) EXPECT_EQ(dump_compact(e.payload).find(MARK), std::string::npos) << e.name;
        EXPECT_TRUE(snapshot(outside) == before) << "a file outside the project was changed";
        // A linked canvas folder is refused by name; a linked nodes folder or node folder holds
        // no node that can be written.
        if (layout.name == ".tovrin") {
            EXPECT_EQ(answers[1], "save_layout: error .tovrin must be a folder of the project, not a link");
        } else {
            EXPECT_EQ(answers[1], "save_layout: ok null");
        }
        if (layout.name == ".tovrin/nodes") {
            EXPECT_EQ(answers[4], "ensure_node: error n is not a node folder");
        }
    }
}

TEST(LinkedFolders, ALinkedTerminalFolderIsNotServed) {
    TempDir t;
    const fs::path project = t / "project", outside = t / "outside";
    fill_canvas(outside);
    fs::create_directories(project / ".tovrin");
    fs::create_directory_symlink(outside / "terminal", project / ".tovrin/terminal");
    const auto before = snapshot(outside);
    {
        Application application;
        EXPECT_EQ(test::call(application.dispatcher(), "terminal_watch", dump_compact(Json{{"root", project.string()}})),
                  "ok null");
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
    }
    EXPECT_TRUE(snapshot(outside) == before) << "the inbox outside was read or the heartbeat written there";
}

}  // namespace
}  // namespace tovrin::app
