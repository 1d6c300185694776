// The one table of every command the interface can call: name, where it runs, handler.
// Handlers read their arguments by key (lower camel case) and call their subsystem.
#include "app/command.hpp"

#include <algorithm>

#include "agents/browser.hpp"
#include "agents/connect.hpp"
#include "agents/detect.hpp"
#include "agents/key_check.hpp"
#include "agents/keychain.hpp"
#include "agents/providers.hpp"
#include "agents/usage.hpp"
#include "app/lib.hpp"
#include "app/shell.hpp"
#include "canvas/assets.hpp"
#include "canvas/canvas.hpp"
#include "canvas/session.hpp"
#include "canvas/watch.hpp"
#include "core/clock.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "model/run.hpp"
#include "projects/projects.hpp"
#include "projects/tabs.hpp"
#include "runs/orch.hpp"
#include "runs/runs.hpp"
#include "speech/speech.hpp"
#include "terminal/host.hpp"
#include "vcs/checkpoints.hpp"
#include "vcs/commit.hpp"
#include "vcs/pr.hpp"
#include "vcs/repo.hpp"
#include "vcs/status.hpp"

namespace tovrin::app {

namespace {

// The application's agent runs.
runs::Runs& agent_runs(const Call& c) { return c.app().state<runs::Runs>(); }

// The one terminal host, from the managed Terminals; events go out as "terminal".
terminal::TerminalHost terminal_host(const Call& c) {
    // Returned by value, so a handler works on a temporary that is gone when its statement ends.
    // What has to last from one terminal call to the next must live in the managed Terminals, not
    // in this object.
    return c.app().state<terminal::Terminals>().host(c.app().events_ptr());
}

// Builds the rows once for command_table(). The handlers capture nothing and take all they need
// from the Call, so as far as the row goes, one handler can serve several pool calls at the same
// time. A new name must fit the length bounds in find_in_table, or its row can't be reached.
std::vector<CommandDef> make_table() {
    return {
        // Projects, recent list and tabs
        {"create_project", Runs::Pool, [](const Call& c) -> Outcome {
             // A missing or null name reaches create_project as nullopt; a name that cannot be
             // read as text rejects the call before the data folder is asked for.
             auto name = c.opt<std::string>("name");
             TRY(fs::path data, c.app().platform().data_dir());
             return answer(projects::create_project(data, name));
         }},
        {"recent_projects", Runs::Pool, [](const Call& c) -> Outcome {
             TRY(fs::path data, c.app().platform().data_dir());
             return answer(projects::recent_projects(data));
         }},
        {"pick_project", Runs::Pool, [](const Call& c) -> Outcome {
             // The handler goes on only when the dialog has been answered, so this row belongs on
             // the pool: as a Main row it would hold the calling thread for as long as the picker
             // is open.
             TRY(auto folder, await_answer(c.app().platform().dialogs->pick_folder("Open a project folder"),
                                           "the folder picker closed without an answer"));
             // Two endings are kept apart: a picker that gives no answer at all is an error from
             // the step above, while an answer without a folder is a normal null result that
             // leaves the recent list alone.
             if (!folder) return null_answer();
             TRY(fs::path data, c.app().platform().data_dir());
             return answer(projects::remember_picked(data, *folder));
         }},
        {"save_file", Runs::Pool, [](const Call& c) -> Outcome {
             auto name = c.arg<std::string>("name");
             auto base64 = c.arg<std::string>("base64");
             // Decoded before the dialog opens, so content that cannot be decoded fails without
             // first asking the user where to put it.
             TRY(std::string bytes, projects::decode_content(base64));
             TRY(auto path, await_answer(c.app().platform().dialogs->save_file("Save", name),
                                         "the save dialog closed without an answer"));
             // No path chosen is answered with null, not an error, and nothing is written.
             if (!path) return null_answer();
             TRY_VOID(projects::save_bytes(*path, bytes));
             // JSON text has to be UTF-8, while a path on some platforms may hold other bytes. The
             // answer is therefore a text form of the path and may not match the real name byte
             // for byte.
             return OJson(utf8_lossy(path->string()));
         }},
        {"read_tabs", Runs::Pool, [](const Call&) -> Outcome {
             // The state comes back as Json, but an Outcome carries OJson, hence the conversion. A
             // failed read leaves through TRY before it.
             TRY(Json state, projects::read_tabs());
             return to_ordered(state);
         }},
        {"write_tabs", Runs::Pool, [](const Call& c) -> Outcome {
             // Taken as raw JSON, so this handler checks nothing about the shape of the state; it
             // goes to write_tabs as it was sent.
             auto state = c.arg<Json>("state");
             return answer(projects::write_tabs(state));
         }},

        // Deep links and outside links
        {"take_deep_links", Runs::Main, [](const Call& c) -> Outcome {
             // As a Main row this is answered before dispatch returns. take() gives a plain value
             // rather than a Result, so to_json is used directly, without the error branch of
             // answer().
             return to_json(c.app().state<DeepLinkState>().take());
         }},
        {"open_url", Runs::Pool, [](const Call& c) -> Outcome {
             auto url = c.arg<std::string>("url");
             return answer(open_url(*c.app().platform().opener, url));
         }},

        // Canvas and design nodes
        {"canvas", Runs::Pool, [](const Call& c) -> Outcome {
             // read_doc gets the root in two forms, the text as sent and the checked path. Reading
             // the text first changes no error, since c.root() reads the same key as the same type
             // and would reject it in the same words.
             auto text = c.arg<std::string>("root");
             TRY(auto root, c.root());
             return answer(canvas::read_doc(root, text));
         }},
        {"save_layout", Runs::Pool, [](const Call& c) -> Outcome {
             // The whole layout is converted before anything is saved, so a malformed one is
             // rejected with the converter's reason and the layout on disk is not touched.
             auto layout = c.arg<model::CanvasLayout>("layout");
             TRY(auto root, c.root());
             return answer(canvas::save_layout_at(root, layout));
         }},
        {"write_session", Runs::Pool, [](const Call& c) -> Outcome {
             auto session = c.arg<model::Session>("session");
             TRY(auto root, c.root());
             return answer(canvas::write_session_at(root, session));
         }},
        {"ensure_node", Runs::Pool, [](const Call& c) -> Outcome {
             auto id = c.arg<std::string>("nodeId");
             // Raw JSON again: unlike the typed layout and session above, the fields of `meta` are
             // not checked in this handler.
             auto meta = c.arg<Json>("meta");
             TRY(auto root, c.root());
             return answer(canvas::ensure_node_at(root, id, meta));
         }},
        {"remove_node", Runs::Pool, [](const Call& c) -> Outcome {
             auto id = c.arg<std::string>("nodeId");
             TRY(auto root, c.root());
             return answer(canvas::remove_node_at(root, id));
         }},
        {"set_aside_node", Runs::Pool, [](const Call& c) -> Outcome {
             auto id = c.arg<std::string>("nodeId");
             TRY(auto root, c.root());
             // The stamp is made once per call. Its colons and dots become dashes, so a time part
             // such as 10:20:30.123 turns into 10-20-30-123, which is also allowed in a Windows
             // file name, where a colon is not. Two calls within the same millisecond can get the
             // same stamp.
             std::string stamp = iso_from_ms(now_ms());
             for (char& ch : stamp)
                 if (ch == ':' || ch == '.') ch = '-';
             return answer(canvas::set_aside_node_at(root, id, stamp));
         }},
        {"write_node_file_if", Runs::Pool, [](const Call& c) -> Outcome {
             auto id = c.arg<std::string>("nodeId");
             auto file = c.arg<std::string>("file");
             auto contents = c.arg<std::string>("contents");
             // A missing or null `expected` becomes nullopt, while an empty text is passed on as a
             // value. Callers must keep the two apart: expecting an empty text is not the same as
             // expecting nothing in particular.
             auto expected = c.opt<std::string>("expected");
             TRY(auto root, c.root());
             return answer(canvas::write_node_file_if_at(root, id, file, contents, expected));
         }},
        {"write_node_file", Runs::Pool, [](const Call& c) -> Outcome {
             auto id = c.arg<std::string>("nodeId");
             auto file = c.arg<std::string>("file");
             auto contents = c.arg<std::string>("contents");
             TRY(auto root, c.root());
             return answer(canvas::write_node_file_at(root, id, file, contents));
         }},
        {"write_comments", Runs::Pool, [](const Call& c) -> Outcome {
             auto id = c.arg<std::string>("nodeId");
             auto comments = c.arg<std::vector<model::NodeComment>>("comments");
             TRY(auto root, c.root());
             return answer(canvas::write_comments_at(root, id, comments));
         }},
        {"write_annotations", Runs::Pool, [](const Call& c) -> Outcome {
             auto id = c.arg<std::string>("nodeId");
             auto svg = c.arg<std::string>("svg");
             TRY(auto root, c.root());
             return answer(canvas::write_annotations_at(root, id, svg));
         }},
        {"watch_canvas", Runs::Pool, [](const Call& c) -> Outcome {
             // The root goes to the watchers as the text sent, without the folder check of
             // c.root(). unwatch_canvas passes the same raw text, so the interface should spell a
             // folder alike in both calls; nothing in these handlers brings two spellings
             // together.
             auto text = c.arg<std::string>("root");
             return answer(c.app().state<canvas::Watchers>().watch(c.app().events_ptr(), text));
         }},
        {"unwatch_canvas", Runs::Pool, [](const Call& c) -> Outcome {
             // Going through c.root() here would fail once the folder is gone, and its watch could
             // then not be ended by this command.
             auto text = c.arg<std::string>("root");
             c.app().state<canvas::Watchers>().unwatch(text);
             return null_answer();
         }},
        {"write_node_asset", Runs::Pool, [](const Call& c) -> Outcome {
             auto id = c.arg<std::string>("nodeId");
             auto name = c.arg<std::string>("name");
             // Passed on still encoded, unlike in save_file, where the handler decodes it; an
             // encoding error therefore comes from write_node_asset_at, after the folder check.
             auto base64 = c.arg<std::string>("base64");
             TRY(auto root, c.root());
             return answer(canvas::write_node_asset_at(root, id, name, base64));
         }},
        {"list_node_assets", Runs::Pool, [](const Call& c) -> Outcome {
             auto id = c.arg<std::string>("nodeId");
             TRY(auto root, c.root());
             return answer(canvas::list_node_assets_at(root, id));
         }},

        // Terminal host
        {"terminals", Runs::Pool,
         [](const Call& c) -> Outcome {
             // Terminal rows treat the root in two ways. Those that list, open, replay or watch
             // pass the text of the checked path; input, resize, kill, approvals and unwatch pass
             // the text as sent. Anything the host matches by root sees both forms, so a change to
             // how project_root spells its result matters here.
             TRY(const fs::path root, c.root());
             return to_json(terminal_host(c).terminals(root.string()));
         }},
        {"terminal_open", Runs::Pool,
         [](const Call& c) -> Outcome {
             auto req = c.arg<terminal::TerminalOpenRequest>("req");
             TRY(const fs::path root, c.root());
             return answer(terminal_host(c).open(root.string(), req, true));
         }},
        {"terminal_input", Runs::Pool,
         [](const Call& c) -> Outcome {
             // No folder check, so text can still be sent to a terminal whose project folder has
             // since been moved or deleted, and input does not pay for a look at the file system
             // here.
             auto root = c.arg<std::string>("root");
             auto id = c.arg<std::string>("id");
             auto data = c.arg<std::string>("data");
             return answer(terminal_host(c).input(root, id, data));
         }},
        {"terminal_resize", Runs::Pool,
         [](const Call& c) -> Outcome {
             auto root = c.arg<std::string>("root");
             auto id = c.arg<std::string>("id");
             auto cols = c.arg<std::uint32_t>("cols");
             auto rows = c.arg<std::uint32_t>("rows");
             // Columns go before rows. Both have the same type, so swapping them would still
             // compile.
             return answer(terminal_host(c).resize(root, id, cols, rows));
         }},
        {"terminal_kill", Runs::Pool,
         [](const Call& c) -> Outcome {
             auto root = c.arg<std::string>("root");
             auto id = c.arg<std::string>("id");
             // kill reports nothing back, so the answer is null whatever it found; the interface
             // cannot tell from it whether such a terminal existed.
             terminal_host(c).kill(root, id);
             return null_answer();
         }},
        {"terminal_replay", Runs::Pool,
         [](const Call& c) -> Outcome {
             auto id = c.arg<std::string>("id");
             TRY(const fs::path root, c.root());
             return answer(terminal_host(c).replay(root.string(), id, 131072));
         }},
        {"terminal_approvals", Runs::Pool,
         [](const Call& c) -> Outcome {
             auto root = c.arg<std::string>("root");
             return to_json(terminal_host(c).approvals(root));
         }},
        {"terminal_approve", Runs::Pool,
         [](const Call& c) -> Outcome {
             auto root = c.arg<std::string>("root");
             auto request_id = c.arg<std::string>("requestId");
             auto allow = c.arg<bool>("allow");
             // A scope left out or null means Once. One that is present but unreadable rejects the
             // call instead of falling back to Once, because opt() throws before value_or is
             // reached.
             auto scope = c.opt<terminal::ApprovalScope>("scope").value_or(terminal::ApprovalScope::Once);
             return answer(terminal_host(c).resolve_approval(root, request_id, allow, scope));
         }},
        {"terminal_watch", Runs::Pool,
         [](const Call& c) -> Outcome {
             TRY(const fs::path root, c.root());
             terminal_host(c).serve(root.string());
             return null_answer();
         }},
        {"terminal_unwatch", Runs::Pool,
         [](const Call& c) -> Outcome {
             // Unlike terminal_watch this takes the text as sent, so serving can be ended even for
             // a folder that would no longer pass the check.
             auto root = c.arg<std::string>("root");
             terminal_host(c).unserve(root);
             return null_answer();
         }},

        // Agent setup
        {"agents", Runs::Pool,
         [](const Call&) -> Outcome { return to_json(agents::collect()); }},
        {"agent_probe", Runs::Pool,
         [](const Call& c) -> Outcome {
             auto kind = c.arg<agents::AgentKind>("kind");
             // Both flags are required: a caller that wants one part skipped sends false, since a
             // missing key rejects the call.
             bool version = c.arg<bool>("version"), mcp = c.arg<bool>("mcp");
             return to_json(agents::collect_probe(kind, version, mcp));
         }},
        {"agent_usage_raw", Runs::Pool,
         [](const Call&) -> Outcome { return to_json(agents::agent_usage_raw()); }},
        {"write_usage", Runs::Pool,
         [](const Call& c) -> Outcome { return answer(agents::write_usage(c.arg<std::string>("json"))); }},
        {"read_usage", Runs::Pool, [](const Call&) -> Outcome { return agents::read_usage(); }},
        {"connect_status", Runs::Pool, [](const Call&) -> Outcome { return answer(agents::connect_status()); }},
        {"connect_agent", Runs::Pool, [](const Call& c) -> Outcome {
             auto agent = c.arg<std::string>("agent");
             // Read as optional text, not through c.root(), which would reject a call without a
             // root. A root that is given is not checked in this handler.
             auto root = c.opt<std::string>("root");
             return answer(agents::connect_agent(agent, root));
         }},
        {"providers_status", Runs::Pool, [](const Call&) -> Outcome { return agents::providers_status(); }},
        {"save_provider", Runs::Pool,
         [](const Call& c) -> Outcome {
             auto id = c.arg<std::string>("id");
             auto fields = c.arg<agents::FieldMap>("fields");
             // Leaving the key out means false, so saving a provider does not ask for it to be
             // made active unless the caller says so.
             bool make_active = c.opt<bool>("makeActive").value_or(false);
             return agents::save_provider(id, fields, make_active);
         }},
        {"use_provider", Runs::Pool,
         [](const Call& c) -> Outcome {
             auto agent = c.arg<std::string>("agent");
             auto id = c.arg<std::string>("id");
             return agents::use_provider(agent, id);
         }},
        {"remove_provider", Runs::Pool,
         [](const Call& c) -> Outcome { return agents::remove_provider(c.arg<std::string>("id")); }},
        {"check_provider", Runs::Pool,
         [](const Call& c) -> Outcome {
             // Without a `key` argument check_provider gets nullopt, so a caller can ask for a
             // check without sending one.
             return answer(agents::check_provider(c.arg<std::string>("id"), c.opt<std::string>("key")));
         }},
        {"active_provider", Runs::Pool,
         [](const Call& c) -> Outcome { return answer(agents::active_provider(c.arg<std::string>("agent"))); }},
        {"get_secret", Runs::Pool,
         [](const Call& c) -> Outcome { return answer(agents::get_secret(c.arg<std::string>("key"))); }},
        {"set_secret", Runs::Pool,
         [](const Call& c) -> Outcome {
             auto key = c.arg<std::string>("key");
             // A missing or null value is a valid request of its own and arrives as nullopt; an
             // empty text arrives as a present value.
             auto value = c.opt<std::string>("value");
             return answer(agents::set_secret(key, value));
         }},
        {"browser_status", Runs::Pool, [](const Call&) -> Outcome { return answer(agents::browser_status()); }},
        {"browser_install", Runs::Pool, [](const Call&) -> Outcome { return answer(agents::browser_install()); }},
        {"browser_answer", Runs::Pool, [](const Call& c) -> Outcome {
             return answer(agents::browser_answer(c.arg<std::string>("answer")));
         }},

        // Agent runs
        {"run", Runs::Pool,
         [](const Call& c) -> Outcome {
             // All three arguments are read before start() is entered, so a bad one rejects the
             // call with no run started. C++ leaves their order open: if both `req` and `runId`
             // are missing, either may be the one reported. Handlers that read into locals first
             // have a fixed order. The channel is a shared pointer, so a run that keeps it can go
             // on sending after this call is answered.
             return answer(agent_runs(c).start(c.arg<model::RunRequest>("req"), c.arg<std::string>("runId"),
                                               c.channel("onLine")));
         }},
        {"send_run", Runs::Pool,
         [](const Call& c) -> Outcome {
             return answer(agent_runs(c).send(c.arg<std::string>("runId"), c.arg<model::TurnInput>("turn")));
         }},
        {"stop_run", Runs::Pool,
         [](const Call& c) -> Outcome { return answer(agent_runs(c).stop(c.arg<std::string>("runId"))); }},
        {"orch_call", Runs::Pool,
         [](const Call& c) -> Outcome {
             auto method = c.arg<std::string>("method");
             // The key is tested first because operator[] on a const object must not be asked for
             // a key it lacks. A missing `params` is sent on as null, just like an explicit null,
             // and any other value is copied unchanged.
             Json params = c.args().contains("params") ? c.args()["params"] : Json(nullptr);
             return c.app().state<runs::Sidecar>().call(c.app().events_ptr(), method, params);
         }},

        // Version control: the arguments are read first, then the project folder is checked.
        {"repo_info", Runs::Pool, [](const Call& c) -> Outcome {
             // info_of gives a plain value, so once the folder check has passed, this row has no
             // error of its own to return.
             TRY(auto root, c.root());
             return to_json(vcs::info_of(root));
         }},
        {"git_status", Runs::Pool, [](const Call& c) -> Outcome {
             // An absent branch is passed on as nullopt, which leaves the choice to status_of;
             // git_diff and git_commit treat theirs the same way.
             auto branch = c.opt<std::string>("branch");
             TRY(auto folder, c.root());
             return answer(vcs::status_of(folder, branch));
         }},
        {"git_diff", Runs::Pool, [](const Call& c) -> Outcome {
             auto branch = c.opt<std::string>("branch");
             auto base = c.opt<std::string>("base");
             TRY(auto folder, c.root());
             return answer(vcs::diff_of(folder, branch, base));
         }},
        {"git_commit", Runs::Pool, [](const Call& c) -> Outcome {
             auto message = c.arg<std::string>("message");
             // Required although it is a plain flag: the caller has to say whether `all` applies,
             // and no default is assumed for a commit.
             auto all = c.arg<bool>("all");
             auto branch = c.opt<std::string>("branch");
             TRY(auto folder, c.root());
             TRY(auto sha, vcs::commit_in(folder, message, all, branch));
             // commit_in gives the bare sha; wrapping it in vcs::Sha makes the answer take that
             // type's JSON form instead of a plain text.
             return to_json(vcs::Sha{sha});
         }},
        {"git_push", Runs::Pool, [](const Call& c) -> Outcome {
             // Required here, unlike in git_commit, so a push that names no branch is rejected
             // before the folder is looked at.
             auto branch = c.arg<std::string>("branch");
             TRY(auto folder, c.root());
             return answer(vcs::push_branch(folder, branch));
         }},
        {"worktree", Runs::Pool, [](const Call& c) -> Outcome {
             auto branch = c.arg<std::string>("branch");
             TRY(auto folder, c.root());
             return answer(vcs::new_worktree(folder, branch));
         }},
        {"checkout", Runs::Pool, [](const Call& c) -> Outcome {
             auto branch = c.arg<std::string>("branch");
             TRY(auto folder, c.root());
             return answer(vcs::checkout_branch(folder, branch));
         }},
        {"folders", Runs::Pool, [](const Call& c) -> Outcome {
             TRY(auto root, c.root());
             return answer(vcs::folders_of(root));
         }},
        {"pr_for", Runs::Pool, [](const Call& c) -> Outcome {
             auto branch = c.arg<std::string>("branch");
             TRY(auto folder, c.root());
             return answer(vcs::pr_for_branch(folder, branch));
         }},
        {"pr_create", Runs::Pool, [](const Call& c) -> Outcome {
             auto branch = c.arg<std::string>("branch");
             auto base = c.arg<std::string>("base");
             auto title = c.arg<std::string>("title");
             auto body = c.arg<std::string>("body");
             auto draft = c.arg<bool>("draft");
             TRY(auto folder, c.root());
             // Four texts in a row: branch, base, title, body. The compiler cannot notice two of
             // them swapped, so keep this order in step with pr_create_for.
             return answer(vcs::pr_create_for(folder, branch, base, title, body, draft));
         }},
        {"pr_merge", Runs::Pool, [](const Call& c) -> Outcome {
             auto number = c.arg<std::uint64_t>("number");
             // Passed on as free text; this handler does not compare it with a list of known
             // methods.
             auto method = c.arg<std::string>("method");
             TRY(auto folder, c.root());
             return answer(vcs::pr_merge_of(folder, number, method));
         }},
        {"list_checkpoints", Runs::Pool, [](const Call& c) -> Outcome {
             // Optional for listing, but create_checkpoint requires it: a list may be asked for
             // without a thread, while a new checkpoint must name its thread and turn.
             auto thread = c.opt<std::string>("thread");
             TRY(auto folder, c.root());
             return answer(vcs::checkpoints::list(folder, thread));
         }},
        {"create_checkpoint", Runs::Pool, [](const Call& c) -> Outcome {
             auto thread = c.arg<std::string>("thread");
             auto turn = c.arg<std::string>("turn");
             auto label = c.opt<std::string>("label");
             TRY(auto folder, c.root());
             return answer(vcs::checkpoints::create(folder, thread, turn, label));
         }},
        {"restore_checkpoint", Runs::Pool, [](const Call& c) -> Outcome {
             auto checkpoint = c.arg<std::string>("checkpoint");
             // No default, unlike `makeActive` above: a caller that leaves `force` out gets an
             // error, not a restore with a value it did not choose.
             auto force = c.arg<bool>("force");
             TRY(auto folder, c.root());
             return answer(vcs::checkpoints::restore(folder, checkpoint, force));
         }},

        // Speech input
        {"speech_start", Runs::Main, [](const Call& c) -> Outcome {
             // The speech rows run on Main, so calls made from that thread take effect in the
             // order made, and a stop cannot overtake the start before it, as it could between
             // pool workers. The null answer only says that speech_start returned; the event sink
             // is there for what comes later.
             speech::speech_start(c.app().events_ptr());
             return null_answer();
         }},
        {"speech_stop", Runs::Main, [](const Call&) -> Outcome {
             speech::speech_stop();
             return null_answer();
         }},
        {"speech_cancel", Runs::Main, [](const Call&) -> Outcome {
             speech::speech_cancel();
             return null_answer();
         }},
    };
}

}  // namespace

const std::vector<CommandDef>& command_table() {
    // A function-local static is built on first use, and C++ makes that happen once even if
    // several threads arrive together. It is const and lives until the program exits, so pointers
    // to its rows stay valid, which dispatch relies on when it hands one to a pool job.
    static const std::vector<CommandDef> table = make_table();
    return table;
}

// The length test only saves a scan: a name of 2 or 19 bytes is turned away without one
// comparison. "run" has 3 bytes and "restore_checkpoint" 18, so both bounds are in use. A longer
// name in this table, or in any other passed here, would never be found until the upper bound is
// raised.
const CommandDef* find_in_table(const std::vector<CommandDef>& table, std::string_view name) {
    // Every name is 3 to 18 bytes long.
    if (name.size() < 3 || name.size() > 18) return nullptr;
    // A plain scan in table order, so of two rows with the same name the first wins. The result
    // points into `table`, which must outlive it and must not be resized meanwhile.
    for (const auto& def : table)
        if (def.name == name) return &def;
    return nullptr;
}

const CommandDef* find_command(std::string_view name) { return find_in_table(command_table(), name); }

}  // namespace tovrin::app
