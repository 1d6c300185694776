/*
 * Connects a coding agent to the application by running the agent's own command line or by editing
 * Cursor's JSON file, and reports which agents are connected. connect_agent builds a Ctx with
 * make_ctx, and connect picks the procedure for the agent name. A procedure gathers its finished
 * steps and warnings in a Draft, and Ctx::finish turns that into the ConnectResult, whatever the
 * status. Agent programs run through Ctx::run, and their exit codes and printed text decide what
 * follows. The plugin folder must be rebuilt before a program is told to install from it.
 */
#include "agents/connect.hpp"

#include "agents/child.hpp"
#include "agents/kit.hpp"
#include "core/paths.hpp"
#include "core/storage.hpp"
#include "core/text.hpp"

namespace tovrin::agents {

namespace {

using Words = std::vector<std::string>;

const char* const kNoKit =
    "cannot find the Tovrin kit (plugin/marketplace and harness/skills). Set TOVRIN_KIT to the folder that "
    "holds them.";

// Takes the left list by value, so a chain such as Words{"mcp", "add"} + flags + Words{"--"} grows
// one list from left to right and leaves named operands unchanged. The order of the operands is
// the order of the words on the command line.
Words operator+(Words a, const Words& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The command and then its arguments, as one list of words.
Words line_of(const std::string& command, const Words& args) { return Words{command} + args; }

std::string lossy(const fs::path& p) { return utf8_lossy(p.native()); }

// Lines split at line feeds, a carriage return before one dropped.
Words lines(const std::string& s) {
    // "a\r\nb\r" gives "a" and "b". One carriage return goes per line, so "a\r\r" keeps one.
    Words out = split(s, '\n');
    for (auto& l : out)
        if (!l.empty() && l.back() == '\r') l.pop_back();
    return out;
}

bool blank(std::string_view s) { return trim_unicode(s).empty(); }

// A space may take several bytes, so each byte position is tried as a possible start.
bool has_unicode_space(std::string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i)
        if (unicode_space_at(s, i)) return true;
    return false;
}

bool contains(const std::string& hay, const std::string& needle) { return hay.find(needle) != std::string::npos; }

// A server step refused: it failed and did not say the server is there already.
bool refused(const Out& out) { return out.code != 0 && !already(out); }

// For every kind but Added the callers get nothing, and so leave the browser server out of the
// configuration, the steps and the result.
std::optional<BrowserEntry> browser_entry(const Ctx& ctx) {
    if (ctx.browser.kind == BrowserSetting::Kind::Added) return ctx.browser.entry;
    return std::nullopt;
}

// The --version check of an agent program; a result when the agent is missing.
std::optional<ConnectResult> missing(const Ctx& ctx, const std::string& agent, const std::string& display,
                                     const std::string& program) {
    // Any non-zero exit code counts as missing, also that of a program which is there but fails
    // its version check.
    if (ctx.run(program, {"--version"}).code == 0) return std::nullopt;
    return ctx.finish(agent, "missing",
                      display + " is not installed here (`" + program + "` is not on the PATH).", Draft{});
}

// The start of every agent program's connection: the version check (a result when the agent is
// missing), then the Node check on a new draft.
struct Opening {
    std::optional<ConnectResult> missing;
    Draft draft;
};
// When `missing` is set, the draft stays empty and the Node check is skipped, along with the
// package fetch that check can start. Callers must look at `missing` before they go on with the
// draft.
Opening open_with(const Ctx& ctx, const std::string& agent, const std::string& display, const std::string& program) {
    Opening o;
    o.missing = missing(ctx, agent, display, program);
    if (!o.missing) ctx.note_node(o.draft);
    return o;
}

// Begins with a full stop because it closes a sentence: "The plugin did not install (exit 1)"
// becomes "The plugin did not install (exit 1). Added the MCP server without the skills."
const std::string kWithoutSkills = ". Added the MCP server without the skills.";
std::string plugin_not_written(const std::string& why) { return "Could not write the plugin (" + why + ")" + kWithoutSkills; }

// Rebuilds the plugin folder from the kit: its path goes into `wrote`, a failure becomes the
// warning `warning` makes of its text.
bool write_plugin(const Ctx& ctx, Draft& d, const std::optional<BrowserEntry>& browser,
                  std::string (*warning)(const std::string&)) {
    // The launch line and the browser entry are handed over as well, because the plugin carries
    // the servers itself.
    auto plugin = materialise(ctx.kit, ctx.plugin_dir, ctx.launch, browser);
    if (!plugin) {
        // The caller supplies the wording because the consequence differs: Claude and Codex go on
        // to add the server alone, while Gemini has its server by then.
        d.warnings.push_back(warning(plugin.error()));
        return false;
    }
    d.wrote.push_back("wrote " + lossy(*plugin));
    return true;
}

// Tries the plugin first, which brings skills and servers together, and returns once the plugin is
// confirmed. A plugin failure becomes a warning and falls through to adding the servers directly.
// After the version check, the connection fails just when the tovrin server itself is refused.
ConnectResult connect_claude(const Ctx& ctx) {
    const std::string agent = "claude-code";
    auto [gone, d] = open_with(ctx, agent, "Claude Code", "claude");
    if (gone) return *gone;
    const std::string name = spec().direct_name;
    const std::string plugin_id = "tovrin@" + name;
    const auto browser = browser_entry(ctx);

    if (write_plugin(ctx, d, browser, plugin_not_written)) {
        // The earlier plugin goes first, then the marketplace it came from, so that the rebuilt
        // folder is taken in afresh. Both exit codes are ignored, since a first connection has
        // nothing to remove.
        ctx.call("claude", {"plugin", "uninstall", plugin_id, "--scope", "user"});
        ctx.call("claude", {"plugin", "marketplace", "remove", name});
        Out add = ctx.step(d.wrote, "claude", {"plugin", "marketplace", "add", lossy(ctx.plugin_dir), "--scope", "user"});
        if (add.code != 0) {
            d.warnings.push_back("Claude Code would not add the plugin folder (" + first(add) + ")" + kWithoutSkills);
        } else {
            Out install = ctx.step(d.wrote, "claude", {"plugin", "install", plugin_id, "--scope", "user"});
            // Exit code 0 from the install is not enough: the plugin id must also show up in this
            // listing. It runs through call, not step, so it is not reported among the written
            // steps.
            Out list = ctx.call("claude", {"plugin", "list", "--json"});
            if (install.code == 0 && list.code == 0 && contains(list.stdout_text, plugin_id)) {
                // Returning here skips the `mcp add` steps below, which would register the servers
                // a second time beside those in the plugin.
                d.skills = true;
                return ctx.finish(agent, "connected",
                                  "Claude Code has the tovrin plugin: the design skills and the tovrin MCP server. "
                                  "Start a new session to use them.",
                                  d);
            }
            d.warnings.push_back("The plugin did not install (" + first(install) + ")" + kWithoutSkills);
        }
    }

    // The "--" ends claude's own options, so the "-y" of the launch line is passed on to npx
    // instead of being read as a flag of claude.
    Out server = ctx.step(d.wrote, "claude", Words{"mcp", "add", "--scope", "user", name, "--"} +
                                                 line_of(ctx.launch.command, ctx.launch.args));
    // A non-zero exit that mentions "already" passes, so connecting a second time still works. In
    // that case step has added no line to `wrote`.
    if (refused(server)) return ctx.finish(agent, "failed", "Claude Code refused: " + first(server), d);
    if (browser) {
        Out b = ctx.step(d.wrote, "claude",
                         Words{"mcp", "add", "--scope", "user", server_name()} + env_flags("-e", browser->env) +
                             Words{"--"} + line_of(browser->command, browser->args));
        // The browser server is an extra: refusing it costs a warning, and the agent still counts
        // as connected.
        if (refused(b)) d.warnings.push_back("Claude Code would not add the browser server (" + first(b) + ").");
    }
    return ctx.finish(agent, "connected",
                      "Claude Code has the tovrin MCP server, without the design skills. Start a new session to use it.",
                      d);
}

// Unlike in connect_claude, a successful plugin install does not end the procedure, which goes on
// to make sure that both servers are present. `d.skills` decides whether Codex is asked for its
// listing and how the final message reads.
ConnectResult connect_codex(const Ctx& ctx) {
    const std::string agent = "codex";
    auto [gone, d] = open_with(ctx, agent, "Codex", "codex");
    if (gone) return *gone;
    const std::string name = spec().direct_name;
    const std::string plugin_id = "tovrin@" + name;
    const auto browser = browser_entry(ctx);

    if (write_plugin(ctx, d, browser, plugin_not_written)) {
        // The same clearing as for Claude, with the results ignored for the same reason.
        ctx.call("codex", {"plugin", "remove", plugin_id});
        ctx.call("codex", {"plugin", "marketplace", "remove", name});
        Out add = ctx.step(d.wrote, "codex", {"plugin", "marketplace", "add", lossy(ctx.plugin_dir)});
        if (add.code != 0) {
            d.warnings.push_back("The plugin did not install (" + first(add) + ")" + kWithoutSkills);
        } else {
            Out install = ctx.step(d.wrote, "codex", {"plugin", "add", plugin_id});
            if (install.code == 0)
                d.skills = true;
            else
                d.warnings.push_back("The plugin did not install (" + first(install) + ")" + kWithoutSkills);
        }
    }

    // Servers already listed are not added again; the listing is only asked for once the plugin
    // (which carries both servers) is in.
    std::optional<std::string> listed;
    if (d.skills) {
        Out list = ctx.call("codex", {"mcp", "list"});
        // A failed listing leaves `listed` empty, so present() answers false and the servers are
        // added. One that was there after all is let through by refused() if Codex says "already".
        if (list.code == 0) listed = list.stdout_text;
    }
    auto present = [&](const std::string& server) { return listed && has_server(*listed, server); };

    if (!present(name)) {
        Out server = ctx.step(d.wrote, "codex", Words{"mcp", "add", name, "--"} + line_of(ctx.launch.command, ctx.launch.args));
        if (refused(server)) return ctx.finish(agent, "failed", "Codex refused: " + first(server), d);
    }
    if (browser && !present(server_name())) {
        // Here the environment flags come before the server name, while the claude command has the
        // name first. Each program gets its own word order, so these lines cannot be shared as
        // they stand.
        Out b = ctx.step(d.wrote, "codex",
                         Words{"mcp", "add"} + env_flags("--env", browser->env) + Words{server_name(), "--"} +
                             line_of(browser->command, browser->args));
        if (refused(b)) d.warnings.push_back("Codex would not add the browser server (" + first(b) + ").");
    }
    return ctx.finish(agent, "connected",
                      std::string("Codex has the tovrin MCP server") + (d.skills ? " and the design skills" : "") +
                          ". Start a new session to use " + (d.skills ? "them" : "it") + ".",
                      d);
}

// Works in the reverse order of Claude and Codex: the server first, then the skills. A refused
// server ends the procedure before the plugin folder is rebuilt, and a later failure with the
// skills or the browser server costs no more than a warning.
ConnectResult connect_gemini(const Ctx& ctx) {
    const std::string agent = "gemini";
    auto [gone, d] = open_with(ctx, agent, "Gemini CLI", "gemini");
    if (gone) return *gone;
    const std::string name = spec().direct_name;
    const auto browser = browser_entry(ctx);

    // The command stands before the "--" and its arguments after it, so line_of does not fit: the
    // words run name, "npx", "--", "-y" and so on.
    Out server = ctx.step(d.wrote, "gemini",
                          Words{"mcp", "add", "--scope", "user", name, ctx.launch.command, "--"} + ctx.launch.args);
    if (refused(server)) return ctx.finish(agent, "failed", "Gemini CLI refused: " + first(server), d);

    // Captures nothing, which lets it convert to the plain function pointer write_plugin takes.
    // With a capture the call would not compile.
    auto skills_failed = [](const std::string& why) { return "The design skills did not install (" + why + ")."; };
    if (write_plugin(ctx, d, browser, skills_failed)) {
        // The skills come from a folder inside the plugin folder, so this step depends on
        // write_plugin having succeeded.
        Out skills = ctx.step(d.wrote, "gemini",
                              {"skills", "install", lossy(ctx.plugin_dir / "gemini-skills"), "--scope", "user", "--consent"});
        if (skills.code == 0)
            d.skills = true;
        else
            d.warnings.push_back(skills_failed(first(skills)));
    }

    if (browser) {
        Out b = ctx.step(d.wrote, "gemini",
                         Words{"mcp", "add", "--scope", "user", server_name(), browser->command} +
                             env_flags("-e", browser->env) + Words{"--"} + browser->args);
        if (refused(b)) d.warnings.push_back("Gemini CLI would not add the browser server (" + first(b) + ").");
    }
    return ctx.finish(agent, "connected",
                      std::string("Gemini CLI has the tovrin MCP server") + (d.skills ? " and the design skills" : "") +
                          ". Start a new session in a folder you have trusted; Gemini does not run user servers "
                          "elsewhere.",
                      d);
}

// Cursor is set up through its file, so there is no version check and a missing ~/.cursor is
// created. The whole document is read, changed and written back, which keeps its other settings.
// Reading comes first, so a file that cannot be understood ends the procedure before anything is
// written.
ConnectResult connect_cursor(const Ctx& ctx) {
    const std::string agent = "cursor";
    const fs::path folder = ctx.home / ".cursor";
    const fs::path file = folder / "mcp.json";
    auto doc = read_json_object(file);
    if (!doc)
        return ctx.finish(agent, "failed",
                          file.string() + " is not a JSON object, so it was left alone. Fix or remove it and connect again.",
                          Draft{});

    Json ours = servers(spec().direct_name, ctx.launch, browser_entry(ctx));
    auto found = doc->find("mcpServers");
    // Servers the person already has stay: a file with a server "a" ends up with "a" plus ours. An
    // older entry under one of our names is overwritten, and an mcpServers value that is not an
    // object is replaced.
    Json merged = (found != doc->end() && found->is_object()) ? *found : Json::object();
    std::vector<std::string> names;
    for (auto it = ours.begin(); it != ours.end(); ++it) {
        merged[it.key()] = it.value();
        names.push_back(it.key());
    }
    (*doc)["mcpServers"] = std::move(merged);

    std::error_code ec;
    // Must be asked before the folder is created, because the answer decides on the warning
    // further down.
    const bool existed = fs::is_directory(folder, ec);
    // On success this clears `ec`, so an error left by the check above is not mistaken for a
    // failed creation.
    fs::create_directories(folder, ec);
    Status written = ec ? Status(fail(errno_text(ec.value())))
                        : write_atomic(file, dump_pretty(*doc), WriteOptions{.create_folders = false, .bare_errors = true});
    if (!written) return ctx.finish(agent, "failed", "Could not write " + file.string() + ": " + written.error(), Draft{});

    Draft d;
    const bool two = ctx.browser.kind == BrowserSetting::Kind::Added;
    d.wrote.push_back("wrote the " + join(names, " and ") + (two ? " entries" : " entry") + " to " + file.string());
    // Comes after the write, since a missing npx is a warning and does not hold back the entry.
    ctx.note_node(d);
    if (!existed) d.warnings.push_back("Cursor had not created ~/.cursor yet; the entry is there for when it does.");
    d.warnings.push_back("Cursor takes the MCP server only. The design skills are not installed for it.");
    return ctx.finish(agent, "connected", "Cursor has the tovrin MCP server. Restart Cursor, then turn it on under Settings, MCP.",
                      d);
}

// Runs no program and changes no file: the person gets the command lines as text. The environment
// variable is spelled out in the message because shown() prints just a command and its arguments.
ConnectResult connect_other(const Ctx& ctx) {
    std::string message = "Nothing was written. Add this to your agent as a stdio MCP server: " +
                           shown(ctx.launch.command, ctx.launch.args);
    if (auto b = browser_entry(ctx))
        message += " For the browser (" + server_name() +
                   "), add this too, with CHROME_DEVTOOLS_MCP_NO_UPDATE_CHECKS=1 in its environment: " +
                   shown(b->command, b->args);
    return ctx.finish("other", "manual", message, Draft{});
}

OJson strings_json(const Words& xs) {
    OJson a = OJson::array();
    for (const auto& x : xs) a.push_back(x);
    return a;
}

}  // namespace

// The entry has its "browser" key in both cases, as an object or as null, so a reader can tell "no
// browser server" without testing for the key.
OJson to_json(const ConnectResult& r) {
    OJson entry = OJson::object();
    entry["name"] = r.entry.name;
    entry["command"] = r.entry.command;
    entry["args"] = strings_json(r.entry.args);
    entry["json"] = r.entry.json;
    if (r.entry.browser) {
        OJson b = OJson::object();
        b["name"] = r.entry.browser->name;
        b["command"] = r.entry.browser->command;
        b["args"] = strings_json(r.entry.browser->args);
        OJson env = OJson::object();
        for (const auto& [k, v] : r.entry.browser->env) env[k] = v;
        b["env"] = std::move(env);
        entry["browser"] = std::move(b);
    } else {
        entry["browser"] = nullptr;
    }
    OJson o = OJson::object();
    o["agent"] = r.agent;
    o["status"] = r.status;
    o["skills"] = r.skills;
    o["wrote"] = strings_json(r.wrote);
    o["message"] = r.message;
    o["warnings"] = strings_json(r.warnings);
    o["browser"] = r.browser;
    o["entry"] = std::move(entry);
    return o;
}

OJson to_json(const AgentState& s) {
    OJson o = OJson::object();
    o["agent"] = s.agent;
    o["installed"] = s.installed;
    o["connected"] = s.connected;
    return o;
}

OJson to_json(const std::vector<AgentState>& rows) {
    OJson a = OJson::array();
    for (const auto& r : rows) a.push_back(to_json(r));
    return a;
}

Out Ctx::call(const std::string& program, const std::vector<std::string>& words) const { return run(program, words); }

// A failed run leaves `wrote` as it was. The output comes back either way, so the caller can judge
// the failure with refused() or quote it with first().
Out Ctx::step(std::vector<std::string>& wrote, const std::string& program, const std::vector<std::string>& args) const {
    Out out = run(program, args);
    if (out.code == 0) wrote.push_back(shown(program, args));
    return out;
}

// Without npx the fetch is skipped, and one warning covers it. With it, the fetch is waited for,
// so a connection can take as long as the download. A failed fetch adds a warning and does not
// stop the connection.
void Ctx::note_node(Draft& draft) const {
    if (!has_npx) {
        draft.warnings.push_back(
            "Node (npx) was not found on this machine, so the agent cannot start the tovrin server until it is installed.");
        return;
    }
    if (browser.kind != BrowserSetting::Kind::Added) return;
    Launch warm = warm_command(build_os());
    if (run(warm.command, warm.args).code != 0)
        draft.warnings.push_back(
            "Could not fetch the browser server now (no network?). The first run that uses it will fetch it.");
}

// Fills the entry from the context, not from what was done, so a "missing" or "failed" result
// still carries what is needed to set the server up by hand. Status and message pass through as
// the procedure gave them.
ConnectResult Ctx::finish(const std::string& agent, const std::string& status, const std::string& message,
                          const Draft& draft) const {
    const std::string name = spec().direct_name;
    const auto b = browser_entry(*this);
    ConnectResult r;
    r.agent = agent;
    r.status = status;
    r.skills = draft.skills;
    r.wrote = draft.wrote;
    r.message = message;
    r.warnings = draft.warnings;
    r.browser = std::string(setting_name(browser.kind));
    r.entry.name = name;
    r.entry.command = launch.command;
    r.entry.args = launch.args;
    std::string pretty = dump_pretty(Json{{"mcpServers", servers(name, launch, b)}});
    if (!pretty.empty() && pretty.back() == '\n') pretty.pop_back();
    r.entry.json = std::move(pretty);
    if (b) r.entry.browser = BrowserOut{server_name(), b->command, b->args, b->env};
    return r;
}

// Looks for the kit first, so a missing kit is reported even when the root is bad too. Everything
// a procedure needs is settled here, before any agent program runs.
Result<Ctx> make_ctx(const std::optional<std::string>& root) {
    auto kit = find_kit();
    if (!kit) return fail(kNoKit);
    TRY(auto home, account_home());
    std::optional<std::string> folder;
    if (root) {
        TRY(auto checked, project_root(*root));
        // The checked folder, not the text passed in, feeds both the browser setting and the
        // launch line, so the two agree on the project.
        folder = utf8_lossy(checked.native());
    }
    const auto dirs = child_path_dirs();
    Ctx ctx;
    ctx.home = home;
    ctx.kit = *kit;
    ctx.browser = setting(where_at(home), folder);
    ctx.plugin_dir = home / ".tovrin" / "agent-plugin";
    ctx.launch = launch_for(folder);
    ctx.has_npx = find_in(dirs, "npx").has_value();
    ctx.run = run_program;
    return ctx;
}

Launch launch_for(const std::optional<std::string>& root) {
    const ConnectSpec s = spec();
    // With root "/p" the list ends in "--root", "/p". Without a root it ends in ".", which stays
    // relative and ties the agent's configuration to no one folder.
    Words args = Words{"-y", s.package + "@" + s.version} + s.subcommand + Words{"--root", root.value_or(".")};
    return Launch{"npx", std::move(args)};
}

// Returns the value that belongs under "mcpServers", without that key: connect_cursor merges it
// into an existing object, and finish wraps it for display. An "env" object is written for the
// browser server alone.
Json servers(const std::string& name, const Launch& launch, const std::optional<BrowserEntry>& browser) {
    Json all = Json::object();
    all[name] = Json{{"command", launch.command}, {"args", launch.args}};
    if (browser) all[server_name()] = Json{{"command", browser->command}, {"args", browser->args}, {"env", browser->env}};
    return all;
}

// Joining both streams makes a message count whichever one the program printed it on. The line
// feed keeps the last line of the first from running into the second.
std::string text(const Out& out) { return std::string(trim_unicode(out.stdout_text + "\n" + out.stderr_text)); }

// Gives messages a short reason. Output "\nError: no access\nmore" yields "Error: no access", and
// no output with code 1 yields "exit 1".
std::string first(const Out& out) {
    for (const auto& l : lines(text(out)))
        if (!blank(l)) return l;
    return "exit " + std::to_string(out.code);
}

// Searches the whole output, so "Server Already exists" with exit code 1 makes refused() false.
bool already(const Out& out) { return contains(to_lower_ascii(text(out)), "already"); }

std::string shown(const std::string& program, const std::vector<std::string>& args) {
    std::string out = program;
    for (const auto& a : args) {
        out += ' ';
        // For display alone: the programs are run with the unquoted list. "--root" stays as it is,
        // while "my project" is quoted so that it reads as one argument.
        const bool quote = has_unicode_space(a) || a.find_first_of("\"'$") != std::string::npos;
        out += quote ? quote_debug(a) : a;
    }
    return out;
}

// Compares the whole first word, so "tovrin" is found in "  tovrin  npx" but not in
// "tovrin-browser npx", which a plain search would accept.
bool has_server(const std::string& s, const std::string& name) {
    for (const auto& l : lines(s)) {
        std::string_view rest = l;
        while (std::size_t n = unicode_space_at(rest, 0)) rest.remove_prefix(n);
        // Stays 0 on a blank line, and the `end > 0` test then keeps an empty name from matching
        // it.
        std::size_t end = 0;
        while (end < rest.size() && !unicode_space_at(rest, end)) ++end;
        if (end > 0 && rest.substr(0, end) == name) return true;
    }
    return false;
}

// Keeps "nothing there yet" apart from "something not understood". A caller may build on the empty
// object, but must not write over the file when it gets none.
std::optional<Json> read_json_object(const fs::path& path) {
    std::error_code ec;
    if (fs::status(path, ec).type() == fs::file_type::not_found) return Json::object();
    auto content = read_file(path);
    // A file that exists but cannot be read is refused rather than replaced.
    if (!content || !is_valid_utf8(*content)) return std::nullopt;
    if (blank(*content)) return Json::object();
    auto doc = parse_json(*content);
    if (!doc || !doc->is_object()) return std::nullopt;
    return std::move(doc).value();
}

// With flag "-e" and variables A=1 and B=2 the result is "-e", "A=1", "-e", "B=2". An empty map
// adds no words to the command line.
std::vector<std::string> env_flags(const std::string& flag, const std::map<std::string, std::string>& env) {
    Words out;
    for (const auto& [k, v] : env) out.insert(out.end(), {flag, k + "=" + v});
    return out;
}

// "claude" is accepted as well, though the result names the agent "claude-code". The error is for
// an unknown name: a refused connection comes back as a value with status "failed".
Result<ConnectResult> connect(const std::string& agent, const Ctx& ctx) {
    if (agent == "claude-code" || agent == "claude") return connect_claude(ctx);
    if (agent == "codex") return connect_codex(ctx);
    if (agent == "gemini") return connect_gemini(ctx);
    if (agent == "cursor") return connect_cursor(ctx);
    if (agent == "other") return connect_other(ctx);
    return fail("unknown agent '" + agent + "'. Choose one of: claude-code, codex, cursor, gemini, other.");
}

// Asks the programs themselves instead of keeping a record of earlier connections. One that fails
// its version check is not asked anything more and counts as not connected.
std::vector<AgentState> status(const Ctx& ctx) {
    const std::string name = spec().direct_name;
    const bool claude = ctx.run("claude", {"--version"}).code == 0;
    const bool codex = ctx.run("codex", {"--version"}).code == 0;
    const bool gemini = ctx.run("gemini", {"--version"}).code == 0;

    bool claude_on = false;
    if (claude) {
        // Both outcomes of connect_claude count. `mcp get` runs just when the plugin is not in the
        // listing.
        claude_on = contains(ctx.run("claude", {"plugin", "list", "--json"}).stdout_text, "tovrin@" + name) ||
                    ctx.run("claude", {"mcp", "get", name}).code == 0;
    }
    const bool codex_on = codex && has_server(ctx.run("codex", {"mcp", "list"}).stdout_text, name);
    // Looks for the name anywhere in both output streams, unlike the first-word test on Codex's
    // standard output.
    const bool gemini_on = gemini && contains(text(ctx.run("gemini", {"mcp", "list"})), name);

    std::error_code ec;
    // With no program to ask, the folder stands for an installed Cursor. A missing or unreadable
    // mcp.json leaves it not connected and is no error.
    const bool cursor = fs::is_directory(ctx.home / ".cursor", ec);
    bool cursor_on = false;
    if (auto doc = read_json_object(ctx.home / ".cursor" / "mcp.json")) {
        auto s = doc->find("mcpServers");
        cursor_on = s != doc->end() && s->is_object() && s->contains(name);
    }
    return {{"claude-code", claude, claude_on}, {"codex", codex, codex_on}, {"cursor", cursor, cursor_on}, {"gemini", gemini, gemini_on}};
}

Result<ConnectResult> connect_agent(const std::string& agent, const std::optional<std::string>& root) {
    TRY(auto ctx, make_ctx(root));
    return connect(agent, ctx);
}

// Builds the same context as a connection, so a missing kit is an error here too. No root is
// needed, because status() uses just the home folder and the runner.
Result<std::vector<AgentState>> connect_status() {
    TRY(auto ctx, make_ctx(std::nullopt));
    return status(ctx);
}

}  // namespace tovrin::agents
