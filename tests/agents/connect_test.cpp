/*
 * Covers connecting agents to the tovrin server: what connect_agent runs, writes and replies for
 * each agent, and what connect_status reports afterwards. Each connect test builds a World,
 * installs the fake programs it needs, and compares the reply and the recorded calls with lines
 * built by the helpers at the top. Environment variables such as FAKE_FAIL make chosen commands
 * fail, and they hold for the rest of the scope. Because call lists are compared in order,
 * changing the sequence of steps breaks these tests even when the result is the same. The last
 * tests check the small functions that read program output, quote commands and build the entries.
 */
#include "agents/connect.hpp"

#include <gtest/gtest.h>

#include "connect_world.hpp"

namespace tovrin::agents {
namespace {

using connect_test::World;
using test::ScopedEnv;
using test::read_file;
using test::write_file;
using Words = std::vector<std::string>;

// World records a call as its words joined by "|", so an expected command must be put in the same
// form before it is compared.
std::string call_of(const Words& words) { return join(words, "|"); }

// The first list is taken by value, so the caller's list stays as it was and can be used again.
Words concat(Words a, const Words& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The application's server line and the browser server line of the world's project.
struct Lines {
    // With root false the expected lines are those of a connection without a project: launch ends
    // in "--root ." and browser gets no --workspace. With root true both name the world's folder.
    explicit Lines(const World& w, bool root = true)
        : launch{"-y", "tovrincli@0.2.0", "mcp", "--root", root ? w.root() : "."},
          browser{"-y", "chrome-devtools-mcp@1.12.0", "--isolated", "--headless", "--no-usage-statistics",
                  "--no-performance-crux", "--redact-network-headers", "--viewport", "1440x900",
                  "--executablePath", w.chrome.string()} {
        // The workspace goes last because the tests compare whole lists, where the position of an
        // argument counts.
        if (root) browser.insert(browser.end(), {"--workspace", w.root()});
    }
    Words launch;
    Words browser;
    // The call that fetches the browser server ahead of its first use, already in the recorded
    // form. Asking for the version is enough to make npx download the package.
    std::string warm = "npx|-y|chrome-devtools-mcp@1.12.0|--version";
};

// Builds the JSON text a person could paste into an agent's settings. Its last character is
// dropped, whereas the Cursor tests compare their file with the full output of dump_pretty.
std::string entry_json(const Lines& l, bool with_browser) {
    Json servers = Json::object();
    servers["tovrin-studio"] = Json{{"command", "npx"}, {"args", l.launch}};
    if (with_browser)
        servers["tovrin-browser"] = Json{{"command", "npx"}, {"args", l.browser},
                                         {"env", {{"CHROME_DEVTOOLS_MCP_NO_UPDATE_CHECKS", "1"}}}};
    std::string s = dump_pretty(Json{{"mcpServers", servers}});
    s.pop_back();
    return s;
}

// The whole reply as the interface receives it.
std::string result_json(const std::string& agent, const std::string& status, bool skills, const Words& wrote,
                        const std::string& message, const Words& warnings, const Lines& l,
                        const std::string& browser = "added") {
    // The reply is compared as dumped text, so a member that is missing, extra or renamed fails
    // the test, not just a wrong value.
    OJson e = OJson::object();
    e["name"] = "tovrin-studio";
    e["command"] = "npx";
    e["args"] = l.launch;
    e["json"] = entry_json(l, browser == "added");
    // The browser part is an object only for the status "added"; otherwise it is null, and the
    // JSON text above holds the tovrin server alone.
    if (browser == "added")
        e["browser"] = OJson{{"name", "tovrin-browser"}, {"command", "npx"}, {"args", l.browser},
                             {"env", {{"CHROME_DEVTOOLS_MCP_NO_UPDATE_CHECKS", "1"}}}};
    else
        e["browser"] = nullptr;
    OJson o = OJson::object();
    o["agent"] = agent;
    o["status"] = status;
    o["skills"] = skills;
    o["wrote"] = wrote;
    o["message"] = message;
    o["warnings"] = warnings;
    o["browser"] = browser;
    o["entry"] = e;
    return dump_compact(o);
}

// Folds success and failure into one string, so a single comparison covers both, and an unexpected
// error shows its text in the failed expectation.
std::string reply(const Result<ConnectResult>& r) {
    if (!r) return "error: " + r.error();
    return dump_compact(to_json(*r));
}

std::string status_json() {
    auto s = connect_status();
    if (!s) return "error: " + s.error();
    return dump_compact(to_json(*s));
}

std::string row(const std::string& agent, bool installed, bool connected) {
    return dump_compact(to_json(AgentState{agent, installed, connected}));
}

// Takes installed and connected for each agent, in the fixed order claude-code, codex, cursor,
// gemini. So rows(true, true, false, ...) says that Claude Code alone is there and connected. The
// agent "other" has no row.
std::string rows(bool claude_i, bool claude_c, bool codex_i, bool codex_c, bool cursor_i, bool cursor_c, bool gemini_i,
                 bool gemini_c) {
    return "[" + row("claude-code", claude_i, claude_c) + "," + row("codex", codex_i, codex_c) + "," +
           row("cursor", cursor_i, cursor_c) + "," + row("gemini", gemini_i, gemini_c) + "]";
}

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

// Starts with a full stop because it is glued to the end of a reason: "... (codex plugin add:
// refused)" becomes one warning of two sentences.
const char* kPluginMissing = ". Added the MCP server without the skills.";

TEST(ConnectClaude, InstallsThePluginAndReportsConnected) {
    World w;
    w.install({"claude", "npx"});
    Lines l(w);
    const std::string plugin = w.plugin_dir() + "/plugins/tovrin";

    // The wrote list names what was put in place. The removals that come before it show up in the
    // recorded calls below but not in the reply.
    auto r = connect_agent("claude-code", w.root());
    EXPECT_EQ(reply(r),
              result_json("claude-code", "connected", true,
                          {"wrote " + plugin,
                           "claude plugin marketplace add " + quoted(w.plugin_dir()) + " --scope user",
                           "claude plugin install tovrin@tovrin-studio --scope user"},
                          "Claude Code has the tovrin plugin: the design skills and the tovrin MCP server. Start a new "
                          "session to use them.",
                          {}, l));
    // The order matters: the version check decides whether to go on, the old plugin and its
    // marketplace are removed before the new ones are added, and the final listing asks whether
    // the plugin is really there.
    EXPECT_EQ(w.calls(), (Words{"claude|--version", l.warm,
                                "claude|plugin|uninstall|tovrin@tovrin-studio|--scope|user",
                                "claude|plugin|marketplace|remove|tovrin-studio",
                                "claude|plugin|marketplace|add|" + w.plugin_dir() + "|--scope|user",
                                "claude|plugin|install|tovrin@tovrin-studio|--scope|user", "claude|plugin|list|--json"}));
    // The plugin carries both servers.
    auto mcp = parse_json(read_file(fs::path(plugin) / ".mcp.json"));
    ASSERT_TRUE(mcp);
    // Both sides are parsed and dumped again, so only the content counts, not the layout of the
    // written file.
    EXPECT_EQ(mcp->dump(), Json::parse(entry_json(l, true)).dump());

    // Clearing the record leaves only the calls of the status check. The plugin listing settles
    // the question here, so no server registration is looked up.
    w.forget_calls();
    EXPECT_EQ(status_json(), rows(true, true, false, false, false, false, false, false));
    EXPECT_EQ(w.calls(), (Words{"claude|--version", "claude|plugin|list|--json"}));
}

TEST(ConnectClaude, WithoutThePluginAddsBothServers) {
    World w;
    w.install({"claude", "npx"});
    // FAKE_FAIL holds the opening words of the commands that should fail. This value hits "claude
    // plugin install tovrin@tovrin-studio --scope user" but not the marketplace step before it.
    // Several entries are separated by semicolons.
    ScopedEnv fail("FAKE_FAIL", "claude plugin install");
    Lines l(w);

    // "claude" is served as "claude-code".
    auto r = connect_agent("claude", w.root());
    // The "--" ends Claude's own options. Without it, "-y" and the other arguments meant for npx
    // could be taken as options of "claude mcp add".
    const Words server = concat({"claude", "mcp", "add", "--scope", "user", "tovrin-studio", "--", "npx"}, l.launch);
    const Words browser = concat({"claude", "mcp", "add", "--scope", "user", "tovrin-browser", "-e",
                                  "CHROME_DEVTOOLS_MCP_NO_UPDATE_CHECKS=1", "--", "npx"},
                                 l.browser);
    EXPECT_EQ(reply(r),
              result_json("claude-code", "connected", false,
                          {"wrote " + w.plugin_dir() + "/plugins/tovrin",
                           "claude plugin marketplace add " + quoted(w.plugin_dir()) + " --scope user",
                           join(server, " "), join(browser, " ")},
                          "Claude Code has the tovrin MCP server, without the design skills. Start a new session to use it.",
                          {std::string("The plugin did not install (claude plugin install: refused)") + kPluginMissing}, l));
    auto calls = w.calls();
    // Nine calls: version, browser fetch, two removals, marketplace add, the refused install, the
    // listing, then one add for each server. The listing runs even after a refused install.
    ASSERT_EQ(calls.size(), 9u);
    EXPECT_EQ(calls[6], "claude|plugin|list|--json");
    EXPECT_EQ(calls[7], call_of(server));
    EXPECT_EQ(calls[8], call_of(browser));

    // Without the plugin, the server registration tells that it is connected.
    w.forget_calls();
    EXPECT_EQ(status_json(), rows(true, true, false, false, false, false, false, false));
    // The third call happens only because the listing shows no plugin; compare the two calls made
    // when the plugin is installed.
    EXPECT_EQ(w.calls(), (Words{"claude|--version", "claude|plugin|list|--json", "claude|mcp|get|tovrin-studio"}));
}

TEST(ConnectClaude, ServersThatAreThereAlreadyCountAsAdded) {
    World w;
    w.install({"claude", "npx"});
    ScopedEnv fail("FAKE_FAIL", "claude plugin marketplace add");
    // Makes both "claude mcp add" commands answer that the server is already there. The result is
    // still "connected", so connecting twice does no harm.
    ScopedEnv already("FAKE_ALREADY", "claude mcp add");
    Lines l(w);

    auto r = connect_agent("claude-code", w.root());
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->status, "connected");
    // Only a step that exits 0 is recorded as written.
    EXPECT_EQ(r->wrote, Words{"wrote " + w.plugin_dir() + "/plugins/tovrin"});
    EXPECT_EQ(r->warnings, Words{std::string("Claude Code would not add the plugin folder (claude plugin marketplace add: "
                                             "refused)") + kPluginMissing});
    // The seven are version, browser fetch, two removals, the refused marketplace add and the two
    // server adds.
    EXPECT_EQ(w.calls().size(), 7u);  // no install and no listing after the refused marketplace
}

TEST(ConnectClaude, RefusedServerFailsWithoutTryingTheBrowser) {
    World w;
    w.install({"claude", "npx"});
    // Two failures are needed to get here: the refused plugin sends the code on to adding the
    // server directly, and that is refused as well.
    ScopedEnv fail("FAKE_FAIL", "claude plugin install;claude mcp add --scope user tovrin-studio");
    // The message takes the first line that is not blank, without its leading blanks; "second
    // line" must not appear in it.
    ScopedEnv text("FAKE_FAIL_TEXT", "\n  Error: config is locked  \nsecond line");
    auto r = connect_agent("claude-code", std::nullopt);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->status, "failed");
    EXPECT_EQ(r->message, "Claude Code refused: Error: config is locked  ");  // trailing blanks of the line kept
    EXPECT_EQ(r->warnings.size(), 1u);
    // The refused server is the last call made, so the browser server was not attempted. The line
    // ends in "--root ." because no project was given.
    EXPECT_EQ(w.calls().back(), "claude|mcp|add|--scope|user|tovrin-studio|--|npx|-y|tovrincli@0.2.0|mcp|--root|.");
}

TEST(ConnectAgents, MissingProgramOrFailingVersionIsMissing) {
    World w;
    // Claude and Codex are absent, while Gemini is present but fails its version check. All three
    // must give the same kind of answer.
    w.install({"npx", "gemini"});
    ScopedEnv fail("FAKE_FAIL", "gemini --version");
    Lines l(w);
    struct Case {
        const char* agent;
        const char* reported;
        const char* message;
    } cases[] = {
        {"claude-code", "claude-code", "Claude Code is not installed here (`claude` is not on the PATH)."},
        {"codex", "codex", "Codex is not installed here (`codex` is not on the PATH)."},
        {"gemini", "gemini", "Gemini CLI is not installed here (`gemini` is not on the PATH)."},
    };
    for (const auto& c : cases) {
        w.forget_calls();
        // Even a "missing" reply carries the full entry, with the browser counted as "added",
        // although nothing was written.
        EXPECT_EQ(reply(connect_agent(c.agent, w.root())), result_json(c.reported, "missing", false, {}, c.message, {}, l))
            << c.agent;
        // Nothing runs after the version check.
        EXPECT_LE(w.calls().size(), 1u) << c.agent;
    }
    // The version check comes before the plugin folder is written, so a missing agent leaves
    // nothing behind on disk.
    EXPECT_FALSE(fs::exists(w.plugin_dir()));
}

TEST(ConnectCodex, InstallsThePluginThenAddsTheServersItDoesNotList) {
    World w;
    w.install({"codex", "npx"});
    Lines l(w);
    // Codex takes no --scope, and its environment flag is --env, placed before the server's name,
    // where Claude takes -e after it.
    const Words server = concat({"codex", "mcp", "add", "tovrin-studio", "--", "npx"}, l.launch);
    const Words browser =
        concat({"codex", "mcp", "add", "--env", "CHROME_DEVTOOLS_MCP_NO_UPDATE_CHECKS=1", "tovrin-browser", "--", "npx"},
               l.browser);

    auto r = connect_agent("codex", w.root());
    EXPECT_EQ(reply(r), result_json("codex", "connected", true,
                                    {"wrote " + w.plugin_dir() + "/plugins/tovrin",
                                     "codex plugin marketplace add " + quoted(w.plugin_dir()),
                                     "codex plugin add tovrin@tovrin-studio", join(server, " "), join(browser, " ")},
                                    "Codex has the tovrin MCP server and the design skills. Start a new session to use them.",
                                    {}, l));
    // Unlike Claude, Codex is asked for its server list after the plugin is in, and each server
    // not on that list is added by hand. The list is empty here, so both adds follow.
    EXPECT_EQ(w.calls(), (Words{"codex|--version", l.warm, "codex|plugin|remove|tovrin@tovrin-studio",
                                "codex|plugin|marketplace|remove|tovrin-studio",
                                "codex|plugin|marketplace|add|" + w.plugin_dir(), "codex|plugin|add|tovrin@tovrin-studio",
                                "codex|mcp|list", call_of(server), call_of(browser)}));

    w.forget_calls();
    EXPECT_EQ(status_json(), rows(false, false, true, true, false, false, false, false));

    // Connecting again: both servers are listed, so neither is added.
    w.forget_calls();
    auto again = connect_agent("codex", w.root());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, "connected");
    // The search covers the whole recorded call, so an add of either server would be caught.
    for (const auto& c : w.calls()) EXPECT_EQ(c.find("codex|mcp|add"), std::string::npos) << c;
}

TEST(ConnectCodex, WithoutThePluginSkipsTheListingAndAddsBoth) {
    World w;
    w.install({"codex", "npx"});
    // Only the plugin step fails, so the marketplace is added as usual and the warning names
    // "codex plugin add".
    ScopedEnv fail("FAKE_FAIL", "codex plugin add");
    auto r = connect_agent("codex", w.root());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->message, "Codex has the tovrin MCP server. Start a new session to use it.");
    EXPECT_EQ(r->warnings, Words{std::string("The plugin did not install (codex plugin add: refused)") + kPluginMissing});
    auto calls = w.calls();
    // The listing is worth asking for only when the plugin went in; without it both servers are
    // added straight away.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "codex|mcp|list"), 0);
    // Calling rfind with position 0 tests whether the call starts with the text; both servers must
    // match, hence 2.
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](auto& c) { return c.rfind("codex|mcp|add|", 0) == 0; }), 2);
}

TEST(ConnectGemini, AddsTheServerTheSkillsAndTheBrowser) {
    World w;
    w.install({"gemini", "npx"});
    Lines l(w);
    // Gemini wants the command before the "--", so npx stands in front of it here, while the lines
    // for Claude and Codex have it behind.
    const Words server = concat({"gemini", "mcp", "add", "--scope", "user", "tovrin-studio", "npx", "--"}, l.launch);
    const Words skills = {"gemini", "skills", "install", w.plugin_dir() + "/gemini-skills", "--scope", "user", "--consent"};
    const Words browser = concat({"gemini", "mcp", "add", "--scope", "user", "tovrin-browser", "npx", "-e",
                                  "CHROME_DEVTOOLS_MCP_NO_UPDATE_CHECKS=1", "--"},
                                 l.browser);

    auto r = connect_agent("gemini", w.root());
    // The wrote list follows the order of the work: server, plugin folder, skills, browser. The
    // folder has to be written before the skills can be installed from it.
    EXPECT_EQ(reply(r),
              result_json("gemini", "connected", true,
                          {join(server, " "), "wrote " + w.plugin_dir() + "/plugins/tovrin",
                           "gemini skills install " + quoted(w.plugin_dir() + "/gemini-skills") + " --scope user --consent",
                           join(browser, " ")},
                          "Gemini CLI has the tovrin MCP server and the design skills. Start a new session in a folder "
                          "you have trusted; Gemini does not run user servers elsewhere.",
                          {}, l));
    EXPECT_EQ(w.calls(), (Words{"gemini|--version", l.warm, call_of(server), call_of(skills), call_of(browser)}));
    // The skills are installed from a folder of their own beside the plugin, so that folder must
    // really hold a skill file.
    EXPECT_TRUE(fs::is_regular_file(w.plugin_dir() + "/gemini-skills/tovrin-a/SKILL.md"));

    w.forget_calls();
    EXPECT_EQ(status_json(), rows(false, false, false, false, false, false, true, true));
}

TEST(ConnectGemini, RefusedServerLeavesTheKitAlone) {
    World w;
    w.install({"gemini", "npx"});
    // The fake program answers with the failed entry and ": refused", which is why the message
    // below ends in exactly these words.
    ScopedEnv fail("FAKE_FAIL", "gemini mcp add --scope user tovrin-studio");
    auto r = connect_agent("gemini", w.root());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, "failed");
    EXPECT_EQ(r->message, "Gemini CLI refused: gemini mcp add --scope user tovrin-studio: refused");
    // The server is added before the kit is written, so a refusal at that first step leaves no
    // folder behind.
    EXPECT_FALSE(fs::exists(w.plugin_dir()));
}

TEST(ConnectAgents, WithoutNpxWarnsAndFetchesNothing) {
    World w;
    // Without npx the agent can still be told about the server, so the result is "connected" with
    // a warning rather than a failure.
    w.install({"gemini"});
    auto r = connect_agent("gemini", w.root());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, "connected");
    EXPECT_EQ(r->warnings, Words{"Node (npx) was not found on this machine, so the agent cannot start the tovrin server "
                                 "until it is installed."});
    // Each recorded call starts with its program's name, so this rules out any npx call, the
    // browser fetch included.
    for (const auto& c : w.calls()) EXPECT_NE(c.rfind("npx", 0), 0u) << c;
}

TEST(ConnectAgents, FailedBrowserFetchIsAWarning) {
    World w;
    w.install({"codex", "npx"});
    // Matches only the direct fetch. The later "codex mcp add" calls also contain npx, but they
    // start with "codex" and go through.
    ScopedEnv fail("FAKE_FAIL", "npx -y chrome-devtools-mcp");
    auto r = connect_agent("codex", w.root());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, "connected");
    EXPECT_EQ(r->warnings, Words{"Could not fetch the browser server now (no network?). The first run that uses it will "
                                 "fetch it."});
}

TEST(ConnectCursor, MergesIntoItsFileKeepingOtherMembers) {
    World w;
    w.install({"npx"});
    Lines l(w);
    const fs::path file = w.home / ".cursor" / "mcp.json";
    // Holds a foreign server, an outdated tovrin-studio entry and two unrelated members, so the
    // merge has something to keep and something to replace.
    write_file(file, R"({"zeta": true, "mcpServers": {"other": {"command": "x"}, "tovrin-studio": {"command": "old"}}, "alpha": [1]})");

    auto r = connect_agent("cursor", w.root());
    EXPECT_EQ(reply(r), result_json("cursor", "connected", false,
                                    {"wrote the tovrin-browser and tovrin-studio entries to " + file.string()},
                                    "Cursor has the tovrin MCP server. Restart Cursor, then turn it on under Settings, MCP.",
                                    {"Cursor takes the MCP server only. The design skills are not installed for it."}, l));
    // The old entry is replaced as a whole, the foreign server stays, and the browser server is
    // new. The members come out sorted by name, so "alpha" now stands before "zeta".
    Json servers = Json::parse(entry_json(l, true))["mcpServers"];
    servers["other"] = Json{{"command", "x"}};
    EXPECT_EQ(read_file(file), dump_pretty(Json{{"alpha", {1}}, {"mcpServers", servers}, {"zeta", true}}));
    // Cursor is set up through its file alone: no program of its own is run, and the one call is
    // the browser fetch.
    EXPECT_EQ(w.calls(), Words{l.warm});
    // Only the file is left: no temporary file beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);

    EXPECT_EQ(status_json(), rows(false, false, false, false, true, true, false, false));
}

TEST(ConnectCursor, LeavesAFileThatIsNotAnObjectAlone) {
    World w;
    const fs::path file = w.home / ".cursor" / "mcp.json";
    // Two of these are valid JSON of the wrong kind, one does not parse, and null must not be
    // taken for an empty object. In each case the file keeps its bytes, since the person's own
    // settings may be in it.
    for (const char* content : {"[]", "\"servers\"", "{not json", "null"}) {
        write_file(file, content);
        auto r = connect_agent("cursor", std::nullopt);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, "failed") << content;
        EXPECT_EQ(r->message,
                  file.string() + " is not a JSON object, so it was left alone. Fix or remove it and connect again.");
        EXPECT_TRUE(r->wrote.empty());
        EXPECT_EQ(read_file(file), content);
    }
    // The file now holds "null", the last text of the loop: Cursor counts as installed but not as
    // connected.
    EXPECT_EQ(status_json(), rows(false, false, false, false, true, false, false, false));
}

TEST(ConnectCursor, CreatesItsFolderAndReplacesAServerListThatIsNoObject) {
    World w;
    // Turns the browser server off, so the reply has no browser entry and the file gets one server
    // only.
    ScopedEnv off("TOVRIN_BROWSER", "off");
    const fs::path file = w.home / ".cursor" / "mcp.json";

    auto r = connect_agent("cursor", w.root());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->browser, "off");
    EXPECT_FALSE(r->entry.browser);
    EXPECT_EQ(r->wrote, Words{"wrote the tovrin-studio entry to " + file.string()});
    // The warnings are compared in order: Node first, then the folder that was not there, then the
    // skills.
    EXPECT_EQ(r->warnings,
              (Words{"Node (npx) was not found on this machine, so the agent cannot start the tovrin server until it is installed.",
                     "Cursor had not created ~/.cursor yet; the entry is there for when it does.",
                     "Cursor takes the MCP server only. The design skills are not installed for it."}));

    write_file(file, "  \n");  // blank reads as an empty object
    ASSERT_TRUE(connect_agent("cursor", w.root()));
    // A server list of the wrong kind is replaced by a fresh object, while a whole file of the
    // wrong kind is refused. The unrelated member "keep" survives.
    write_file(file, R"({"mcpServers": [1, 2], "keep": "me"})");
    ASSERT_TRUE(connect_agent("cursor", w.root()));
    Lines l(w);
    EXPECT_EQ(read_file(file),
              dump_pretty(Json{{"keep", "me"}, {"mcpServers", {{"tovrin-studio", {{"args", l.launch}, {"command", "npx"}}}}}}));
}

TEST(ConnectOther, HandsTheLinesToThePerson) {
    World w;
    w.install({"npx"});
    // No project is passed below, so the expected lines use "." and carry no workspace.
    Lines l(w, false);
    auto r = connect_agent("other", std::nullopt);
    EXPECT_EQ(reply(r),
              result_json("other", "manual", false, {},
                          "Nothing was written. Add this to your agent as a stdio MCP server: npx -y tovrincli@0.2.0 mcp "
                          "--root . For the browser (tovrin-browser), add this too, with "
                          "CHROME_DEVTOOLS_MCP_NO_UPDATE_CHECKS=1 in its environment: npx " +
                              join(l.browser, " "),
                          {}, l));
    // npx is installed, yet not even the browser fetch runs: for "other" the reply is pure advice.
    EXPECT_TRUE(w.calls().empty());

    // Points to a browser that does not exist. The status becomes "no-chrome", and the message
    // loses its second half about the browser server.
    ScopedEnv none("TOVRIN_CHROME", (w.t / "no-chrome").string());
    auto bare = connect_agent("other", std::nullopt);
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->browser, "no-chrome");
    EXPECT_EQ(bare->message, "Nothing was written. Add this to your agent as a stdio MCP server: npx -y tovrincli@0.2.0 mcp --root .");
}

TEST(ConnectAgents, CommandFailures) {
    World w;
    // Names are matched exactly: other capitals, a leading blank, an unknown name and an empty one
    // all fail, each quoted back in the error.
    for (const char* name : {"Claude-Code", " claude", "cline", ""})
        EXPECT_EQ(reply(connect_agent(name, std::nullopt)),
                  std::string("error: unknown agent '") + name + "'. Choose one of: claude-code, codex, cursor, gemini, other.");
    // Codex is not installed in this world, yet the error is about the path, so the project folder
    // is checked before the agent's program.
    EXPECT_EQ(reply(connect_agent("codex", "relative/folder")),
              "error: the project path is not absolute: relative/folder");
    EXPECT_EQ(reply(connect_agent("codex", (w.t / "gone").string())), "error: not a folder: " + (w.t / "gone").string());

    // The kit is looked for first, whatever the agent.
    ScopedEnv kit("TOVRIN_KIT", w.t.str());
    const std::string no_kit = "error: cannot find the Tovrin kit (plugin/marketplace and harness/skills). Set TOVRIN_KIT "
                               "to the folder that holds them.";
    EXPECT_EQ(reply(connect_agent("nobody", std::nullopt)), no_kit);
    EXPECT_EQ(status_json(), no_kit);
}

TEST(ConnectStatus, NothingInstalledRunsOnlyTheVersionChecks) {
    World w;
    w.install({"claude", "codex", "gemini"});
    // The programs exist but fail their version check, so they count as not installed and no
    // plugin or server question follows. Cursor adds no call, as its state is not asked of a
    // program.
    ScopedEnv fail("FAKE_FAIL", "claude --version;codex --version;gemini --version");
    EXPECT_EQ(status_json(), rows(false, false, false, false, false, false, false, false));
    EXPECT_EQ(w.calls(), (Words{"claude|--version", "codex|--version", "gemini|--version"}));
}

TEST(ConnectOutput, TextFirstAlready) {
    // The two streams are joined by a line break and trimmed at the outer ends only: "out", its
    // own line break, the joining one, then the tab before "err", which stays.
    EXPECT_EQ(text(Out{"  out\n", "\terr  ", 1}), "out\n\n\terr");
    // With nothing but blanks in both streams, the exit code takes the place of a message.
    EXPECT_EQ(first(Out{"", "", 3}), "exit 3");
    EXPECT_EQ(first(Out{" \n\t\n", "  ", -1}), "exit -1");
    // stdout is blank here, so the line comes from stderr. Its leading blanks and the "\r" go, but
    // the two blanks after "broke" stay.
    EXPECT_EQ(first(Out{"\n   \n", "  oops: it broke  \r\nmore", 1}), "oops: it broke  ");
    EXPECT_EQ(first(Out{"first  two\r\n", "", 0}), "first  two");
    // A plain search for "already" in either stream, whatever the letter case. It finds the word
    // even inside "notalreadyhere", while "exists" alone is not enough.
    EXPECT_TRUE(already(Out{"", "Server ALREADY exists", 1}));
    EXPECT_TRUE(already(Out{"notalreadyhere", "", 1}));
    EXPECT_FALSE(already(Out{"exists", "", 1}));
}

// The text is for people to read and perhaps paste. Words with white space, "$" or quotes get
// double quotes; inside them a quote or backslash gets a backslash in front, and a real tab
// becomes the two characters "\t". A no-break space also calls for quotes but is kept as it is. An
// empty word is not quoted, so it shows only as a double blank.
TEST(ConnectOutput, ShownQuotesWhatAShellWouldSplit) {
    struct Case {
        Words args;
        std::string shown;
    } cases[] = {
        {{"mcp", "add", "/a b/c"}, R"(claude mcp add "/a b/c")"},
        {{"$HOME"}, R"(claude "$HOME")"},
        {{"it's"}, R"(claude "it's")"},
        {{"say \"hi\"\\"}, R"(claude "say \"hi\"\\")"},
        {{"tab\there", "nl\n"}, R"(claude "tab\there" "nl\n")"},
        {{"no\u00a0break"}, "claude \"no\u00a0break\""},
        {{"a", "", "b"}, "claude a  b"},
        {{"--scope", "user"}, "claude --scope user"},
    };
    for (const auto& c : cases) EXPECT_EQ(shown("claude", c.args), c.shown);
}

// Only the first word of a line counts, and it must match in full, so "tovrin-studio-old" is
// another server. Wide Unicode blanks such as U+3000 separate words too.
TEST(ConnectOutput, HasServerComparesTheFirstWordOfEachLine) {
    EXPECT_TRUE(has_server("Name Command\ntovrin-studio npx -y\n", "tovrin-studio"));
    EXPECT_TRUE(has_server("   tovrin-studio\r\n", "tovrin-studio"));
    EXPECT_TRUE(has_server("\u3000tovrin-studio\u2003npx", "tovrin-studio"));
    EXPECT_FALSE(has_server("other tovrin-studio\n", "tovrin-studio"));
    EXPECT_FALSE(has_server("tovrin-studio-old npx\n", "tovrin-studio"));
    EXPECT_FALSE(has_server("\n  \n", "tovrin-studio"));
}

TEST(ConnectOutput, ReadJsonObject) {
    test::TempDir t;
    const fs::path f = t / "mcp.json";
    // A file that does not exist reads as an empty object, so a first connection needs no special
    // case.
    EXPECT_EQ(read_json_object(f), Json::object());
    for (const char* blank : {"", " \n\t"}) {
        write_file(f, blank);
        EXPECT_EQ(read_json_object(f), Json::object());
    }
    write_file(f, R"({"b":1,"a":2})");
    EXPECT_EQ(read_json_object(f), (Json{{"a", 2}, {"b", 1}}));
    // Anything that is not an object is refused, including the lone byte 0xFF, which is not valid
    // UTF-8.
    for (const char* other : {"[]", "1", "nope", "\xff"}) {
        write_file(f, other);
        EXPECT_FALSE(read_json_object(f)) << other;
    }
}

TEST(ConnectLaunch, LaunchLinesAndServers) {
    EXPECT_EQ(launch_for(std::nullopt), (Launch{"npx", {"-y", "tovrincli@0.2.0", "mcp", "--root", "."}}));
    // The path stays one argument in spite of its blank; quoting matters only where a command is
    // shown as text.
    EXPECT_EQ(launch_for("/p q"), (Launch{"npx", {"-y", "tovrincli@0.2.0", "mcp", "--root", "/p q"}}));
    // The variables come out sorted by name, whatever order they were given in, so the command
    // line is the same each time.
    EXPECT_EQ(env_flags("-e", {{"B", "2"}, {"A", "1"}}), (Words{"-e", "A=1", "-e", "B=2"}));

    BrowserEntry b{"npx", {"-y", "x"}, {{"CHROME_DEVTOOLS_MCP_NO_UPDATE_CHECKS", "1"}}};
    // Members are sorted as well: the browser server comes first and "args" stands before
    // "command". Only the browser server has an "env" member; the tovrin server gets none, not an
    // empty one.
    EXPECT_EQ(dump_compact(servers("tovrin-studio", launch_for(std::nullopt), b)),
              R"({"tovrin-browser":{"args":["-y","x"],"command":"npx","env":{"CHROME_DEVTOOLS_MCP_NO_UPDATE_CHECKS":"1"}},)"
              R"("tovrin-studio":{"args":["-y","tovrincli@0.2.0","mcp","--root","."],"command":"npx"}})");
}

}  // namespace
}  // namespace tovrin::agents
