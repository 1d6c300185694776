// The one table of every command the interface can call: name, where it runs, handler.
// Handlers read their arguments by key (lower camel case) and call their subsystem.
#include "app/command.hpp"

#include <algorithm>

#include "agents/browser.hpp"
#include "agents/connect.hpp"
#include "core/paths.hpp"
#include "speech/speech.hpp"
#include "vcs/checkpoints.hpp"
#include "vcs/commit.hpp"
#include "vcs/pr.hpp"
#include "vcs/repo.hpp"
#include "vcs/status.hpp"

namespace tovrin::app {

namespace {

// A row whose subsystem is not part of this build yet.
Handler not_built(std::string_view subsystem) {
    return [subsystem](const Call& c) -> Outcome {
        return fail("the " + std::string(subsystem) + " commands are not available in this build: " +
                    std::string(c.command()));
    };
}

std::vector<CommandDef> make_table() {
    return {
        // Projects, recent list and tabs
        {"create_project", Runs::Pool, not_built("projects")},
        {"recent_projects", Runs::Pool, not_built("projects")},
        {"pick_project", Runs::Pool, not_built("projects")},
        {"save_file", Runs::Pool, not_built("projects")},
        {"read_tabs", Runs::Pool, not_built("projects")},
        {"write_tabs", Runs::Pool, not_built("projects")},

        // Deep links and outside links
        {"take_deep_links", Runs::Main, not_built("shell")},
        {"open_url", Runs::Pool, not_built("shell")},

        // Canvas and design nodes
        {"canvas", Runs::Pool, not_built("canvas")},
        {"save_layout", Runs::Pool, not_built("canvas")},
        {"write_session", Runs::Pool, not_built("canvas")},
        {"ensure_node", Runs::Pool, not_built("canvas")},
        {"remove_node", Runs::Pool, not_built("canvas")},
        {"write_node_file", Runs::Pool, not_built("canvas")},
        {"write_comments", Runs::Pool, not_built("canvas")},
        {"write_annotations", Runs::Pool, not_built("canvas")},
        {"watch_canvas", Runs::Pool, not_built("canvas")},
        {"unwatch_canvas", Runs::Pool, not_built("canvas")},
        {"write_node_asset", Runs::Pool, not_built("canvas")},
        {"list_node_assets", Runs::Pool, not_built("canvas")},

        // Terminal host
        {"terminals", Runs::Pool, not_built("terminal")},
        {"terminal_open", Runs::Pool, not_built("terminal")},
        {"terminal_input", Runs::Pool, not_built("terminal")},
        {"terminal_resize", Runs::Pool, not_built("terminal")},
        {"terminal_kill", Runs::Pool, not_built("terminal")},
        {"terminal_replay", Runs::Pool, not_built("terminal")},
        {"terminal_approvals", Runs::Pool, not_built("terminal")},
        {"terminal_approve", Runs::Pool, not_built("terminal")},
        {"terminal_watch", Runs::Pool, not_built("terminal")},
        {"terminal_unwatch", Runs::Pool, not_built("terminal")},

        // Agent setup
        {"agents", Runs::Pool, not_built("agent setup")},
        {"agent_probe", Runs::Pool, not_built("agent setup")},
        {"agent_usage_raw", Runs::Pool, not_built("agent setup")},
        {"write_usage", Runs::Pool, not_built("agent setup")},
        {"read_usage", Runs::Pool, not_built("agent setup")},
        {"connect_status", Runs::Pool, [](const Call&) -> Outcome { return answer(agents::connect_status()); }},
        {"connect_agent", Runs::Pool, [](const Call& c) -> Outcome {
             auto agent = c.arg<std::string>("agent");
             auto root = c.opt<std::string>("root");
             return answer(agents::connect_agent(agent, root));
         }},
        {"providers_status", Runs::Pool, not_built("agent setup")},
        {"save_provider", Runs::Pool, not_built("agent setup")},
        {"use_provider", Runs::Pool, not_built("agent setup")},
        {"remove_provider", Runs::Pool, not_built("agent setup")},
        {"check_provider", Runs::Pool, not_built("agent setup")},
        {"active_provider", Runs::Pool, not_built("agent setup")},
        {"get_secret", Runs::Pool, not_built("agent setup")},
        {"set_secret", Runs::Pool, not_built("agent setup")},
        {"browser_status", Runs::Pool, [](const Call&) -> Outcome { return answer(agents::browser_status()); }},
        {"browser_install", Runs::Pool, [](const Call&) -> Outcome { return answer(agents::browser_install()); }},
        {"browser_answer", Runs::Pool, [](const Call& c) -> Outcome {
             return answer(agents::browser_answer(c.arg<std::string>("answer")));
         }},

        // Agent runs
        {"run", Runs::Pool, not_built("agent runs")},
        {"send_run", Runs::Pool, not_built("agent runs")},
        {"stop_run", Runs::Pool, not_built("agent runs")},
        {"orch_call", Runs::Pool, not_built("agent runs")},

        // Version control: the arguments are read first, then the project folder is checked.
        {"repo_info", Runs::Pool, [](const Call& c) -> Outcome {
             TRY(auto root, project_root(c.arg<std::string>("root")));
             return to_json(vcs::info_of(root));
         }},
        {"git_status", Runs::Pool, [](const Call& c) -> Outcome {
             auto root = c.arg<std::string>("root");
             auto branch = c.opt<std::string>("branch");
             TRY(auto folder, project_root(root));
             return answer(vcs::status_of(folder, branch));
         }},
        {"git_diff", Runs::Pool, [](const Call& c) -> Outcome {
             auto root = c.arg<std::string>("root");
             auto branch = c.opt<std::string>("branch");
             auto base = c.opt<std::string>("base");
             TRY(auto folder, project_root(root));
             return answer(vcs::diff_of(folder, branch, base));
         }},
        {"git_commit", Runs::Pool, [](const Call& c) -> Outcome {
             auto root = c.arg<std::string>("root");
             auto message = c.arg<std::string>("message");
             auto all = c.arg<bool>("all");
             auto branch = c.opt<std::string>("branch");
             TRY(auto folder, project_root(root));
             TRY(auto sha, vcs::commit_in(folder, message, all, branch));
             return to_json(vcs::Sha{sha});
         }},
        {"git_push", Runs::Pool, [](const Call& c) -> Outcome {
             auto root = c.arg<std::string>("root");
             auto branch = c.arg<std::string>("branch");
             TRY(auto folder, project_root(root));
             return answer(vcs::push_branch(folder, branch));
         }},
        {"worktree", Runs::Pool, [](const Call& c) -> Outcome {
             auto root = c.arg<std::string>("root");
             auto branch = c.arg<std::string>("branch");
             TRY(auto folder, project_root(root));
             return answer(vcs::new_worktree(folder, branch));
         }},
        {"checkout", Runs::Pool, [](const Call& c) -> Outcome {
             auto root = c.arg<std::string>("root");
             auto branch = c.arg<std::string>("branch");
             TRY(auto folder, project_root(root));
             return answer(vcs::checkout_branch(folder, branch));
         }},
        {"folders", Runs::Pool, [](const Call& c) -> Outcome {
             TRY(auto root, project_root(c.arg<std::string>("root")));
             return answer(vcs::folders_of(root));
         }},
        {"pr_for", Runs::Pool, [](const Call& c) -> Outcome {
             auto root = c.arg<std::string>("root");
             auto branch = c.arg<std::string>("branch");
             TRY(auto folder, project_root(root));
             return answer(vcs::pr_for_branch(folder, branch));
         }},
        {"pr_create", Runs::Pool, [](const Call& c) -> Outcome {
             auto root = c.arg<std::string>("root");
             auto branch = c.arg<std::string>("branch");
             auto base = c.arg<std::string>("base");
             auto title = c.arg<std::string>("title");
             auto body = c.arg<std::string>("body");
             auto draft = c.arg<bool>("draft");
             TRY(auto folder, project_root(root));
             return answer(vcs::pr_create_for(folder, branch, base, title, body, draft));
         }},
        {"pr_merge", Runs::Pool, [](const Call& c) -> Outcome {
             auto root = c.arg<std::string>("root");
             auto number = c.arg<std::uint64_t>("number");
             auto method = c.arg<std::string>("method");
             TRY(auto folder, project_root(root));
             return answer(vcs::pr_merge_of(folder, number, method));
         }},
        {"list_checkpoints", Runs::Pool, [](const Call& c) -> Outcome {
             auto root = c.arg<std::string>("root");
             auto thread = c.opt<std::string>("thread");
             TRY(auto folder, project_root(root));
             return answer(vcs::checkpoints::list(folder, thread));
         }},
        {"create_checkpoint", Runs::Pool, [](const Call& c) -> Outcome {
             auto root = c.arg<std::string>("root");
             auto thread = c.arg<std::string>("thread");
             auto turn = c.arg<std::string>("turn");
             auto label = c.opt<std::string>("label");
             TRY(auto folder, project_root(root));
             return answer(vcs::checkpoints::create(folder, thread, turn, label));
         }},
        {"restore_checkpoint", Runs::Pool, [](const Call& c) -> Outcome {
             auto root = c.arg<std::string>("root");
             auto checkpoint = c.arg<std::string>("checkpoint");
             auto force = c.arg<bool>("force");
             TRY(auto folder, project_root(root));
             return answer(vcs::checkpoints::restore(folder, checkpoint, force));
         }},

        // Speech input
        {"speech_start", Runs::Main, [](const Call& c) -> Outcome {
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
    static const std::vector<CommandDef> table = make_table();
    return table;
}

const CommandDef* find_command(std::string_view name) {
    // Every name is 3 to 18 bytes long.
    if (name.size() < 3 || name.size() > 18) return nullptr;
    for (const auto& def : command_table())
        if (def.name == name) return &def;
    return nullptr;
}

}  // namespace tovrin::app
