// The command surface driven in process, as the window bridge and the development host drive
// it: a name and an argument object in, the exact answer or message out.
#include <gtest/gtest.h>

#include "app/calls.hpp"
#include "app/doubles.hpp"
#include "app/lib.hpp"
#include "projects/workspace_env.hpp"

namespace tovrin::app {
namespace {

using test::call;

// The real table, with the terminal host's resize row standing in as its owner will read it:
// two texts and two unsigned 32-bit numbers, answering null.
std::vector<CommandDef> table_with_resize() {
    // This vector is the caller's own copy, so changing a handler here does not reach the tables
    // other tests use. The row keeps its name and the way it runs; its handler alone is replaced.
    std::vector<CommandDef> table = command_table();
    for (auto& def : table)
        if (def.name == "terminal_resize")
            def.handler = [](const Call& c) -> Outcome {
                (void)c.arg<std::string>("root");
                (void)c.arg<std::string>("id");
                (void)c.arg<std::uint32_t>("cols");
                (void)c.arg<std::uint32_t>("rows");
                // The four reads are made for their checks and their values dropped. One that does
                // not read leaves the handler by an exception, so null is answered only when all
                // four are good, and with several bad the first in reading order is reported.
                return null_answer();
            };
    return table;
}

// The arguments are JSON text that call() parses, and the answer is the whole string it returns,
// "ok " or "error " included.
struct Row {
    std::string cmd, args, answer;
};

// One application serves all rows in order, and projects, recent list and tabs carry over from row
// to row. A row added or moved among the create_project or tabs rows can change the answers
// expected further down.
TEST(Commands, AnswerExactlyAsTheTableSays) {
    tovrin::test::WorkspaceEnv env;
    auto opener = std::make_shared<test::RecordingOpener>();
    const auto table = table_with_resize();
    // The data_dir function refers to env, so env is declared first and outlives the application.
    Application application(Platform{.opener = opener, .data_dir = [&] { return Result<fs::path>(env.data); }}, table);
    auto& d = application.dispatcher();
    const std::string root = env.projects.string();

    // Some rows worked through: 4294967296 is 2 to the power 32, one more than an unsigned 32-bit
    // number holds. Two projects without a name become "untitled" and "untitled-2". "  My App!!
    // 2024 " is trimmed for the name, and its folder is lower case with "!! " turned into one
    // hyphen; the "/elsewhere" root beside it is ignored. recent_projects then lists the three
    // newest first, without the refused name 7. In editor links %20 and %C3%A9 pass, while a
    // cut-off %2, a non-hex %zz and the line break %0A are refused.
    const Row rows[] = {
        // Names match byte for byte.
        {"Canvas", "{}", "error command Canvas not found"},
        {"canvas ", "{}", "error command canvas  not found"},
        {"Create_project", "{}", "error command Create_project not found"},
        {"take_deep_links_", "{}", "error command take_deep_links_ not found"},
        // Unsigned numbers are strict; keys are lower camel case; extra keys are ignored.
        {"terminal_resize", R"({"root":"/r","id":"t","cols":80,"rows":24,"extra":[1]})", "ok null"},
        {"terminal_resize", R"({"root":"/r","id":"t","cols":-1,"rows":24})",
         "error invalid args `cols` for command `terminal_resize`: invalid value: integer `-1`, expected u32"},
        {"terminal_resize", R"({"root":"/r","id":"t","cols":1.5,"rows":24})",
         "error invalid args `cols` for command `terminal_resize`: invalid type: floating point `1.5`, expected u32"},
        {"terminal_resize", R"({"root":"/r","id":"t","cols":80,"rows":4294967296})",
         "error invalid args `rows` for command `terminal_resize`: invalid value: integer `4294967296`, expected u32"},
        {"terminal_resize", R"({"root":"/r","id":"t","Cols":80,"rows":24})",
         "error invalid args `cols` for command `terminal_resize`: command terminal_resize missing required key cols"},
        // Required and optional arguments, missing and null.
        {"save_file", R"({"name":"a.txt"})",
         "error invalid args `base64` for command `save_file`: command save_file missing required key base64"},
        {"save_file", R"({"name":"a.txt","Base64":"aGk="})",
         "error invalid args `base64` for command `save_file`: command save_file missing required key base64"},
        {"open_url", R"({"url":null})",
         "error invalid args `url` for command `open_url`: invalid type: null, expected a string"},
        {"open_url", R"({"url":5})",
         "error invalid args `url` for command `open_url`: invalid type: integer `5`, expected a string"},
        {"write_tabs", "{}",
         "error invalid args `state` for command `write_tabs`: command write_tabs missing required key state"},
        {"create_project", R"({"name":null})", "ok {\"root\":\"" + root + "/untitled\",\"name\":\"Untitled\"}"},
        {"create_project", "{}", "ok {\"root\":\"" + root + "/untitled-2\",\"name\":\"Untitled 2\"}"},
        {"create_project", R"({"name":"  My App!! 2024 ","root":"/elsewhere"})",
         "ok {\"root\":\"" + root + "/my-app-2024\",\"name\":\"My App!! 2024\"}"},
        {"create_project", R"({"name":7})",
         "error invalid args `name` for command `create_project`: invalid type: integer `7`, expected a string"},
        {"recent_projects", "{}",
         "ok [{\"root\":\"" + root + "/my-app-2024\",\"name\":\"My App!! 2024\"},{\"root\":\"" + root +
             "/untitled-2\",\"name\":\"Untitled 2\"},{\"root\":\"" + root + "/untitled\",\"name\":\"Untitled\"}]"},
        // Tabs: opaque JSON, members in byte order, null for nothing stored.
        {"read_tabs", "{}", "ok null"},
        {"write_tabs", R"({"state":{"b":{"y":1,"x":2},"a":null}})", "ok null"},
        {"read_tabs", R"({"unused":1})", "ok {\"a\":null,\"b\":{\"x\":2,\"y\":1}}"},
        {"write_tabs", R"({"state":null})", "ok null"},
        {"read_tabs", "{}", "ok null"},
        // Deep links and outside links.
        {"take_deep_links", "{}", "ok []"},
        {"open_url", R"({"url":"https://example.org/a?b=c"})", "ok null"},
        {"open_url", R"({"url":"mailto:"})", "ok null"},
        {"open_url", R"({"url":"HTTPS://example.org"})", "error only http, https and mailto links open from Rudeze"},
        {"open_url", R"({"url":"file:///etc/passwd"})", "error only http, https and mailto links open from Rudeze"},
        {"open_url", R"({"url":""})", "error only http, https and mailto links open from Rudeze"},
        // Editor links of the code view: an absolute path, percent-encoded.
        {"open_url", R"({"url":"vscode://file/home/me/my%20site"})", "ok null"},
        {"open_url", R"j({"url":"cursor://file/tmp/a-b_c.d/(x)"})j", "ok null"},
        {"open_url", R"({"url":"zed://file/srv/caf%C3%A9"})", "ok null"},
        {"open_url", R"({"url":"zed://file/"})", "error only http, https and mailto links open from Rudeze"},
        {"open_url", R"({"url":"vscode://file"})", "error only http, https and mailto links open from Rudeze"},
        {"open_url", R"({"url":"vscode://file/a b"})", "error only http, https and mailto links open from Rudeze"},
        {"open_url", R"({"url":"vscode://file/a%2"})", "error only http, https and mailto links open from Rudeze"},
        {"open_url", R"({"url":"vscode://file/a%zz"})", "error only http, https and mailto links open from Rudeze"},
        {"open_url", R"({"url":"cursor://file/a%0Arm"})", "error only http, https and mailto links open from Rudeze"},
        {"open_url", R"({"url":"vscode://settings/x"})", "error only http, https and mailto links open from Rudeze"},
        {"open_url", R"({"url":"vscode://file/a?windowId=1"})", "error only http, https and mailto links open from Rudeze"},
        {"open_url", R"({"url":"VSCODE://file/a"})", "error only http, https and mailto links open from Rudeze"},
        {"open_url", R"({"url":"sublime://file/a"})", "error only http, https and mailto links open from Rudeze"},
        // Dialog commands without a window say so; bad content fails before any dialog.
        {"pick_project", "{}", "error there is no window here to show a folder dialog in"},
        {"save_file", R"({"name":"a.txt","base64":"aGk"})", "error the content is not valid Base64"},
        // A row whose subsystem is not in this build names it.
    };
    // call() waits for each answer before the next row starts, which is what lets a row rely on
    // the ones above it.
    for (const auto& r : rows) EXPECT_EQ(call(d, r.cmd, r.args), r.answer) << r.cmd << " " << r.args;
    // Five open_url rows answer ok, and exactly those addresses reached the opener, in row order
    // and still percent-encoded. A refused link that was opened all the same would show up here,
    // though its answer looked right.
    EXPECT_EQ(opener->opened(), (std::vector<std::string>{"https://example.org/a?b=c", "mailto:", "vscode://file/home/me/my%20site",
                                                          "cursor://file/tmp/a-b_c.d/(x)", "zed://file/srv/caf%C3%A9"}));
}

TEST(Commands, OpenUrlPassesTheHandlersRefusalOnUnchanged) {
    auto opener = std::make_shared<test::RecordingOpener>();
    // The address used below passes the scheme check, so the call gets as far as the opener, and
    // this text must come back with nothing added but the "error " of call().
    opener->refuse = "no application knows how to open this";
    Application application(Platform{.opener = opener});
    EXPECT_EQ(call(application.dispatcher(), "open_url", R"({"url":"http://x"})"),
              "error no application knows how to open this");
}

TEST(Commands, AFailedCallLeavesLaterCallsServed) {
    std::vector<CommandDef> table = command_table();
    // The handler holds this counter by reference, so it is declared before the application. The
    // two calls run one after the other, each waited for, so the count goes 1, then 2.
    int calls = 0;
    table.push_back({"flaky", Runs::Pool, [&](const Call&) -> Outcome {
                         if (++calls == 1) throw std::runtime_error("worker lost");
                         return OJson("fine");
                     }});
    Application application(Platform{}, table);
    // The exception has to become an answer: its text follows a fixed prefix, and the caller is
    // not left waiting. The second call then shows that the pool still takes work.
    EXPECT_EQ(call(application.dispatcher(), "flaky"), "error the command failed unexpectedly: worker lost");
    EXPECT_EQ(call(application.dispatcher(), "flaky"), "ok \"fine\"");
}

TEST(Commands, ASlowCallHoldsUpNoOther) {
    std::vector<CommandDef> table = command_table();
    std::promise<void> release;
    // A handler has to be copyable to be stored in the table. A plain future can only be moved, so
    // the handler captures a shared one.
    auto released = release.get_future().share();
    table.push_back({"slow", Runs::Pool, [released](const Call&) -> Outcome {
                         released.wait();
                         return null_answer();
                     }});
    Application application(Platform{}, table);
    // call() blocks until its answer comes, so the slow one gets a thread of its own and this
    // thread stays free to make the other calls.
    auto slow = std::async(std::launch::async, [&] { return call(application.dispatcher(), "slow"); });
    // If the held handler kept others back, these calls would give up after the 60 seconds of
    // call() and return "no answer" instead of the expected text.
    EXPECT_EQ(call(application.dispatcher(), "take_deep_links"), "ok []");
    EXPECT_EQ(call(application.dispatcher(), "open_url", R"({"url":"ftp://x"})"),
              "error only http, https and mailto links open from Rudeze");
    // This has to come after the two calls, which are meant to run while the handler is held, and
    // before slow.get(), which waits for it. The checks above use EXPECT so that a failure still
    // gets here; an early return would leave the future's destructor waiting for the slow call.
    release.set_value();
    EXPECT_EQ(slow.get(), "ok null");
}

// Each test gets a workspace of its own and builds its application in the body, because the dialog
// answers must be scripted before the application receives them.
class DialogCommands : public ::testing::Test {
protected:
    tovrin::test::WorkspaceEnv env;
    std::string recent() { return tovrin::test::read_file(env.data / "recent-projects.json"); }
};

TEST_F(DialogCommands, PickProjectRemembersTheChosenFolder) {
    fs::create_directories(env.t / "work" / "site");
    const std::string site = (env.t / "work" / "site").string();
    // One step is used up by each dialog shown, in this order, so the four steps match the four
    // pick_project calls below.
    auto dialogs = std::make_shared<test::ScriptedDialogs>(std::vector<test::ScriptedDialogs::Step>{
        test::ScriptedDialogs::cancel(), test::ScriptedDialogs::close(), test::ScriptedDialogs::path(site),
        test::ScriptedDialogs::path(site + "/")});
    Application application(Platform{.dialogs = dialogs, .data_dir = [&] { return Result<fs::path>(env.data); }});
    auto& d = application.dispatcher();

    EXPECT_EQ(call(d, "pick_project"), "ok null");
    // Cancelling is an ordinary answer, null, and must not create the recent list. Closing without
    // an answer, next, is an error instead.
    EXPECT_FALSE(fs::exists(env.data / "recent-projects.json"));
    EXPECT_EQ(call(d, "pick_project"), "error the folder picker closed without an answer");
    EXPECT_EQ(call(d, "pick_project"), "ok {\"root\":\"" + site + "\",\"name\":\"site\"}");
    // The trailing slash stays in the root, yet the name is still "site" and not empty.
    EXPECT_EQ(call(d, "pick_project"), "ok {\"root\":\"" + site + "/\",\"name\":\"site\"}");
    // Roots are compared as text here: the same folder with and without the slash makes two
    // entries, the latest first.
    EXPECT_EQ(call(d, "recent_projects"),
              "ok [{\"root\":\"" + site + "/\",\"name\":\"site\"},{\"root\":\"" + site + "\",\"name\":\"site\"}]");
    EXPECT_FALSE(fs::exists(env.t / "work" / "site" / ".tovrin")) << "a picked folder is taken as it is";
    auto requests = dialogs->requests();
    // The size is asserted before indexing, and it also shows that each call opened exactly one
    // dialog.
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0], (test::DialogRequest{"folder", "Open a project folder", ""}));
}

TEST_F(DialogCommands, SaveFileWritesTheDecodedBytesWhereThePersonChose) {
    const fs::path out = env.t / "export.svg";
    // The file exists beforehand, so the cancelled save can be seen to leave it alone and the next
    // one to replace its content entirely.
    tovrin::test::write_file(out, "previous export");
    // Five steps serve six calls, because the last call fails on its content before a dialog is
    // asked for.
    auto dialogs = std::make_shared<test::ScriptedDialogs>(std::vector<test::ScriptedDialogs::Step>{
        test::ScriptedDialogs::cancel(), test::ScriptedDialogs::path(out.string()),
        test::ScriptedDialogs::path((env.t / "empty.txt").string()), test::ScriptedDialogs::close(),
        test::ScriptedDialogs::path((env.t / "missing" / "x").string())});
    Application application(Platform{.dialogs = dialogs});
    auto& d = application.dispatcher();

    EXPECT_EQ(call(d, "save_file", R"({"name":"board.svg","base64":"PHN2Zy8+"})"), "ok null");
    EXPECT_EQ(tovrin::test::read_file(out), "previous export");
    // The answer is the chosen path as a JSON string. The 8 Base64 characters stand for 6 bytes,
    // the "<svg/>" read back below.
    EXPECT_EQ(call(d, "save_file", R"({"name":"board.svg","base64":"PHN2Zy8+"})"), "ok \"" + out.string() + "\"");
    EXPECT_EQ(tovrin::test::read_file(out), "<svg/>");
    EXPECT_EQ(call(d, "save_file", R"({"name":"","base64":""})"), "ok \"" + (env.t / "empty.txt").string() + "\"");
    EXPECT_EQ(tovrin::test::read_file(env.t / "empty.txt"), "");
    EXPECT_EQ(call(d, "save_file", R"({"name":"x","base64":"eA=="})"), "error the save dialog closed without an answer");
    // The chosen folder does not exist and is not created; the system's error, number 2, is passed
    // on as the message.
    EXPECT_EQ(call(d, "save_file", R"({"name":"x","base64":"eA=="})"), "error No such file or directory (os error 2)");
    EXPECT_EQ(call(d, "save_file", R"({"name":"x","base64":"not base64"})"), "error the content is not valid Base64");

    auto requests = dialogs->requests();
    ASSERT_EQ(requests.size(), 5u) << "invalid content shows no dialog";
    EXPECT_EQ(requests[0], (test::DialogRequest{"save", "Save", "board.svg"}));
    // Index 2 is the third dialog. The last field is the suggested file name, handed over as the
    // caller gave it, here empty.
    EXPECT_EQ(requests[2], (test::DialogRequest{"save", "Save", ""}));
}

TEST(DataFolder, FollowsXdgThenHome) {
    // An absent value means the variable is not set at all, which is a different case from one
    // that is set but empty.
    struct Case {
        std::optional<std::string> xdg, home;
        std::string expect;
    } cases[] = {
        {"/x/data", "/h", std::string("/x/data/") + TOVRIN_BUNDLE_ID},
        {"relative", "/h", std::string("/h/.local/share/") + TOVRIN_BUNDLE_ID},
        {"", "/h", std::string("/h/.local/share/") + TOVRIN_BUNDLE_ID},
        {std::nullopt, std::nullopt, "error could not find the home folder"},
    };
    for (const auto& c : cases) {
        // USERPROFILE is cleared as well, so that a value from the machine running the test cannot
        // serve as the home folder in the case that expects none. The three settings last for one
        // pass of the loop.
        tovrin::test::ScopedEnv x("XDG_DATA_HOME", c.xdg), h("HOME", c.home), u("USERPROFILE", std::nullopt);
        auto r = default_data_dir();
        // Folder and message are brought into one string so a single column covers both. With
        // "relative" or an empty XDG_DATA_HOME the result falls back to "/h/.local/share/" and the
        // bundle id.
        EXPECT_EQ(r ? r->string() : "error " + r.error(), c.expect);
    }
}

}  // namespace
}  // namespace tovrin::app
