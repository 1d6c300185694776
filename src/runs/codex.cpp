/*
 * Queues the turns of a run and works them off one process at a time. start and send add a turn
 * and call pump, which hands a copy of what the turn needs to a detached thread; there run_turn
 * feeds the process, forwards its output and calls pump again while turns are queued. Callers and
 * threads share the run's State under its mutex, where busy, closing and ended decide who may
 * start a turn and who ends the run. stop signals a live process, leaves the ending to a turn
 * still starting, or ends an idle run itself.
 */
#include "runs/codex.hpp"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "agents/child.hpp"
#include "agents/codex_models.hpp"
#include "core/lock.hpp"
#include "core/paths.hpp"
#include "core/process.hpp"
#include "core/reaper.hpp"
#include "core/storage.hpp"
#include "core/stream.hpp"
#include "core/text.hpp"
#include "runs/prompt.hpp"
#include "runs/registry.hpp"
#include "runs/run_line.hpp"

namespace tovrin::runs {

namespace codex {

namespace {

// Ranks efforts so that fit_effort can compare them; max and ultracode share rank 4.
int strength(model::Effort e) {
    switch (e) {
        case model::Effort::low: return 0;
        case model::Effort::medium: return 1;
        case model::Effort::high: return 2;
        case model::Effort::xhigh: return 3;
        case model::Effort::max:
        case model::Effort::ultracode: return 4;
    }
    return 0;
}

// A quoted string for a `-c` value. dump throws on text that is not UTF-8, and such text becomes
// an empty quoted string instead of ending the turn's thread start with an exception.
std::string json_string(const std::string& s) {
    try {
        return Json(s).dump();
    } catch (const Json::exception&) {
        return "\"\"";
    }
}

// Modes other than plan and bypass, and no mode at all, fall to "workspace-write".
std::string_view sandbox(std::optional<model::PermissionMode> p) {
    if (p == model::PermissionMode::plan) return "read-only";
    if (p == model::PermissionMode::bypass_permissions) return "danger-full-access";
    return "workspace-write";
}

// One queued message. An absent model or effort means the run keeps the one an earlier turn set.
struct Turn {
    std::string text;
    std::optional<std::string> model;
    std::optional<model::Effort> effort;
};

// What a run carries from turn to turn. Once the run is registered, these fields are read and
// written under the run's mutex, because callers, the turn's thread and the kill timer all reach
// them.
struct State {
    std::string bin;
    std::string root;
    std::deque<Turn> queue;
    std::optional<std::string> model;
    // Absent until Codex reports a thread or the request resumes one; from then on codex_args
    // resumes it.
    std::optional<std::string> thread_id;
    std::optional<agents::RunProvider> provider;
    // True only while a process exists whose pid is recorded; busy starts earlier, when pump takes
    // the turn. busy without running therefore means a turn whose process is not recorded yet.
    bool running = false;
    pid_t pid = -1;
    ChannelPtr channel;
    bool busy = false;
    // Set by stop and never cleared: it blocks new turns while the current one winds down. ended
    // follows once the run is over.
    bool closing = false;
    bool ended = false;
    std::optional<model::PermissionMode> permission;
    std::optional<model::Effort> effort;
};

}  // namespace

}  // namespace codex

// Held by shared_ptr so that detached turn and timer threads can go on using the registry and
// settings by themselves.
struct CodexRuns::Inner : RunnerState<codex::State> {};

namespace codex {

namespace {

using Owner = std::shared_ptr<CodexRuns::Inner>;
using RunPtr = Owner::element_type::Ptr;

// A turn's own copy of the run's values, so that its thread can use them without holding the
// mutex.
struct Job {
    std::string bin;
    std::string root;
    std::vector<std::string> args;
    std::string text;
    std::optional<agents::RunProvider> provider;
    ChannelPtr channel;
};

// Ends the run once: the first exit line is sent, any later one dropped.
void end(const Owner& owner, const RunPtr& run, const std::string& run_id, const std::string& line) {
    // Copied out under the lock and used after it, so that the mutex is not held while the line is
    // sent.
    ChannelPtr channel;
    {
        std::lock_guard lk(run->mu);
        if (run->s.ended) return;
        run->s.ended = true;
        run->s.queue.clear();
        channel = run->s.channel;
        // Wakes a kill timer waiting in escalate, which then leaves without a signal.
        run->cv.notify_all();
    }
    // Unregistered before the exit line goes out, so whoever reacts to that line no longer finds
    // the run under its id.
    owner->remove(run_id, run);
    if (channel) (void)channel->send(line);
}

// Gives a terminated turn the codex_kill time to end the run, then kills its process group. The
// wait happens on a thread of its own, so stop returns at once.
void escalate(const Owner& owner, const RunPtr& run, const std::string& run_id, pid_t pid) {
    const auto wait = owner->settings->timings.codex_kill;
    try {
        std::thread([owner, run, run_id, pid, wait] {
            {
                std::unique_lock lk(run->mu);
                if (run->cv.wait_for(lk, wait, [&] { return run->s.ended; })) return;
            }
            // The pid is compared again after the wait, since run_turn resets it to -1 once the
            // process has been waited for. Without this, the signal could go to a process group
            // the turn no longer owns.
            const bool same =
                owner->read_locked(run_id, [&](const State* s) { return s && s->running && s->pid == pid; });
            if (same && pid > 0) ::killpg(pid, SIGKILL);
        }).detach();
    } catch (const std::system_error&) {
        // The terminate signal was sent; only a turn that ignores it keeps running.
    }
}

void pump(const Owner& owner, const RunPtr& run, const std::string& run_id);

// The body of a turn's thread. Owner, run and job are taken by value because the thread is
// detached and may outlast its caller. Each way out either ends the run, pumps the next turn, or
// leaves the run idle and registered for a later send.
void run_turn(Owner owner, RunPtr run, std::string run_id, Job job) {
    auto scrubbed = [&](const std::string& text) { return scrub_text(job.provider, text); };
    // For turns that never got a process: clears busy and ends the run.
    auto ended_early = [&](std::optional<int> code, bool ok, const std::string& err) {
        {
            std::lock_guard lk(run->mu);
            run->s.busy = false;
        }
        end(owner, run, run_id, exit_line(code, ok, err));
    };
    bool stopped;
    {
        std::lock_guard lk(run->mu);
        stopped = run->s.closing;
    }
    if (stopped) {
        // Stopped before this turn's process started: none is started.
        ended_early(std::nullopt, true, "");
        return;
    }

    proc::Command cmd = child_command(job.bin, job.args);
    cmd.cwd = job.root;
    if (job.provider) job.provider->apply(cmd.env);
    // stop and escalate pass the pid to killpg, which needs the process to lead its own group; the
    // signal then also reaches the commands Codex started in that group.
    cmd.own_group = true;
    cmd.track = true;
    auto spawned = proc::Child::spawn(cmd, {proc::Stdio::Pipe, proc::Stdio::Pipe, proc::Stdio::Pipe});
    if (!spawned) {
        ended_early(std::nullopt, false, scrubbed("could not start codex: " + spawned.error()));
        return;
    }
    proc::Child child = std::move(spawned).value();
    int in = child.release_in(), out = child.release_out(), err_fd = child.release_err();
    std::future<std::string> err = read_errors(err_fd);

    // Recorded before the text is written, so a stop from here on reaches the process.
    {
        std::lock_guard lk(run->mu);
        run->s.running = true;
        run->s.pid = child.pid();
        // Read under the same lock that publishes the pid. A stop before this point found no
        // process and is seen here; a stop after it finds the pid and sends the signal itself, so
        // neither order loses the stop.
        stopped = run->s.closing;
    }
    if (stopped) {
        child.signal(SIGTERM);
        escalate(owner, run, run_id, child.pid());
    }
    (void)write_all(in, job.text);  // a turn that cannot take its text fails by itself
    ::close(in);

    OutputScrub scrub(job.provider);
    bool completed = false;
    LineReader reader(out, 8192);
    while (auto raw = reader.next()) {
        std::string line = is_valid_utf8(*raw) ? std::move(*raw) : utf8_lossy(*raw);
        if (trim(line).empty()) continue;
        // A cheap text test that spares most lines the JSON parse. The words may also occur inside
        // a message, so the parsed "type" has the last word.
        if (line.find("thread.started") != std::string::npos || line.find("turn.completed") != std::string::npos) {
            auto v = parse_json(line);
            if (v && v->is_object()) {
                auto type = v->find("type");
                if (type != v->end() && type->is_string()) {
                    const std::string& t = type->get_ref<const std::string&>();
                    auto tid = v->find("thread_id");
                    if (t == "thread.started" && tid != v->end() && tid->is_string()) {
                        std::string id = tid->get<std::string>();
                        // A thread id is passed as an argument later: one that reads as an option is not kept.
                        if (!id.empty() && id[0] != '-') {
                            // The next turn's arguments are built from this id, which is how a
                            // second message continues the same conversation.
                            std::lock_guard lk(run->mu);
                            run->s.thread_id = std::move(id);
                        }
                    } else if (t == "turn.completed") {
                        completed = true;
                    }
                }
            }
        }
        // The line is moved away here, so this has to stay after the tests above. Lines that are
        // not JSON are forwarded too.
        if (job.channel) (void)job.channel->send(scrub.pass(std::move(line)));
    }
    ::close(out);

    auto status = child.wait();
    // Stays empty when the process was ended by a signal or the wait failed; success is then false
    // as well.
    std::optional<int> code;
    bool success = false;
    if (status && status->exited) {
        code = status->code;
        success = status->code == 0;
    }
    std::string err_text = err.valid() ? err.get() : std::string();
    err_text = scrubbed(err_text);

    bool closing, more;
    {
        std::lock_guard lk(run->mu);
        // Cleared before pump is called below, because pump refuses to start a turn while busy is
        // set.
        run->s.busy = false;
        run->s.running = false;
        run->s.pid = -1;
        closing = run->s.closing;
        more = !run->s.queue.empty();
    }
    // A requested stop is reported as a success with no error text, even when the terminated
    // process left a nonzero code.
    if (closing) {
        // What the turn started goes too, before the exit line (see core/reaper.hpp).
        proc::end_family(child.family(), child.pid(), SIGTERM, owner->settings->timings.codex_kill);
        end(owner, run, run_id, exit_line(code, true, ""));
    } else if (completed && success) {
        // With nothing queued the run stays registered and idle. A message that arrives after the
        // lock was released is not lost: busy is already false, so the pump in send starts it.
        if (more) pump(owner, run, run_id);
    } else {
        // A turn that did not report its completion failed, whatever its exit code.
        end(owner, run, run_id, exit_line(code, false, err_text));
    }
}

// Starts the next queued turn if the run is free. It may be called at any time and from several
// threads, since a call that finds nothing to do returns.
void pump(const Owner& owner, const RunPtr& run, const std::string& run_id) {
    std::unique_lock lk(run->mu);
    State& s = run->s;
    if (s.busy || s.closing || s.ended || s.queue.empty()) return;
    Turn turn = std::move(s.queue.front());
    s.queue.pop_front();
    // The choice sticks: after a turn that names a model, later turns without one use it too.
    if (turn.model) s.model = turn.model;
    if (turn.effort) s.effort = turn.effort;
    // Set under the same lock that took the turn, so two pumps at once cannot start two processes.
    s.busy = true;
    // The arguments are built now and not when the message was queued, so they carry the thread
    // id, model and effort as the previous turn left them.
    Job job{s.bin,
            s.root,
            codex_args(s.model, s.thread_id, s.effort, s.permission, s.provider, owner->settings->setup.mcp_servers(s.root),
                       agents::codex_models()),
            std::move(turn.text), s.provider, s.channel};
    lk.unlock();
    try {
        std::thread(run_turn, owner, run, run_id, std::move(job)).detach();
    } catch (const std::system_error& e) {
        {
            std::lock_guard relock(run->mu);
            run->s.busy = false;
        }
        end(owner, run, run_id, exit_line(std::nullopt, false, "could not start codex: " + std::string(e.what())));
    }
}

}  // namespace

// With neither a usable model nor a provider the result is empty and codex_args leaves out "-m";
// "opus" without a provider is such a case.
std::optional<std::string> effective_model(const std::optional<std::string>& model,
                                           const std::optional<agents::RunProvider>& provider) {
    if (model && !model->empty() && *model != "sonnet" && *model != "haiku" && *model != "opus") return model;
    if (provider) return provider->model;
    return std::nullopt;
}

// Picks the strongest supported effort that is not above the wanted one, or the first listed when
// all are above. With low, medium and high listed, max gives high; with medium and high listed,
// low gives medium. An unknown model, or one without listed efforts, keeps the wanted effort, with
// ultracode turned into max.
model::Effort fit_effort(model::Effort wanted, const std::optional<std::string>& model,
                         const std::vector<CodexModel>& models) {
    if (wanted == model::Effort::ultracode) wanted = model::Effort::max;
    if (models.empty() || !model) return wanted;
    const CodexModel* entry = nullptr;
    for (const auto& m : models)
        if (m.slug == *model) {
            entry = &m;
            break;
        }
    if (!entry || entry->efforts.empty()) return wanted;
    for (auto e : entry->efforts)
        if (e == wanted) return wanted;
    std::optional<model::Effort> best;
    for (auto e : entry->efforts)
        if (strength(e) <= strength(wanted) && (!best || strength(e) >= strength(*best))) best = e;
    return best ? *best : entry->efforts.front();
}

// Order matters: options come first, then the thread id as the argument of "resume", and last "-",
// which makes Codex read the message from standard input.
std::vector<std::string> codex_args(const std::optional<std::string>& model, const std::optional<std::string>& thread_id,
                                    std::optional<model::Effort> effort,
                                    std::optional<model::PermissionMode> permission,
                                    const std::optional<agents::RunProvider>& provider,
                                    const std::vector<RunServer>& servers, const std::vector<CodexModel>& models) {
    std::vector<std::string> args = {"exec"};
    if (thread_id) args.push_back("resume");
    args.insert(args.end(), {"--json", "--skip-git-repo-check", "-c", "sandbox_mode=\"workspace-write\"", "-c",
                             "approval_policy=\"never\""});
    if (provider) args.insert(args.end(), provider->args.begin(), provider->args.end());
    auto chosen = effective_model(model, provider);
    if (chosen) args.insert(args.end(), {"-m", *chosen});
    if (effort)
        args.insert(args.end(),
                    {"-c", "model_reasoning_effort=\"" + std::string(effort_word(fit_effort(*effort, chosen, models))) + "\""});
    // Each server becomes config overrides; one named "docs" yields mcp_servers.docs.command,
    // mcp_servers.docs.args and, if it has variables, mcp_servers.docs.env.
    for (const auto& s : servers) {
        const std::string key = "mcp_servers." + s.name;
        args.insert(args.end(), {"-c", key + ".command=" + json_string(s.command)});
        std::string list;
        try {
            list = Json(s.args).dump();
        } catch (const Json::exception&) {
            list = "[]";
        }
        args.insert(args.end(), {"-c", key + ".args=" + list});
        if (!s.env.empty()) {
            std::vector<std::string> entries;
            // Pairs are joined into an inline table, such as { A = "1", B = "2" }.
            for (const auto& [k, v] : s.env) entries.push_back(k + " = " + json_string(v));
            args.insert(args.end(), {"-c", key + ".env={ " + join(entries, ", ") + " }"});
        }
    }
    if (thread_id) args.push_back(*thread_id);
    args.push_back("-");
    const std::string chosen_sandbox = "sandbox_mode=\"" + std::string(sandbox(permission)) + "\"";
    // Done last and over the whole list, so a sandbox_mode value among the provider's arguments is
    // also replaced by the one the permission asks for.
    for (auto& a : args)
        if (starts_with(a, "sandbox_mode=")) a = chosen_sandbox;
    return args;
}

// A resumed thread already holds the system text from its first message, so only the prompt is
// sent.
std::string first_turn(const model::RunRequest& req, const std::optional<fs::path>& kit) {
    if (req.resume) return req.prompt;
    auto effort = req.effort == model::Effort::ultracode ? std::optional(model::Effort::max) : req.effort;
    std::string system = compose_prompt(run_rules_text(), req.context, effort) + "\n\n" + codex_skills_line(kit);
    const std::string preamble =
        "You are Codex, running inside Tovrin Rudeze.\n"
        "Write \"by\": \"codex\" in every node.json you create or change.\n"
        "You have no Task tool and no subagents: when a skill says to launch subagents, do that work yourself, one "
        "after another.";
    return system + "\n\n" + preamble + "\n\n---\n\n" + req.prompt;
}

}  // namespace codex

CodexRuns::CodexRuns(std::shared_ptr<const Settings> settings) : inner_(std::make_shared<Inner>()) {
    inner_->settings = std::move(settings);
}

Status CodexRuns::start(const model::RunRequest& req, const std::string& run_id,
                        std::optional<agents::RunProvider> provider, ChannelPtr channel) {
    using namespace codex;
    TRY_VOID(validate_run_id(run_id));
    if (trim(req.prompt).empty()) return fail("the first prompt is empty");
    TRY_VOID(option_value("model name", req.model));
    TRY_VOID(option_value("thread id", req.resume));
    if (auto checked = project_root(req.cwd); !checked) return checked.take_error();
    auto bin = agents::resolve(model::AgentKind::codex);
    if (!bin) return fail("Codex is not installed. Install it, then open Terminal and run codex login.");

    auto run = std::make_shared<Owner::element_type::Run>();
    // Filled without the lock: no other thread can reach the run before put.
    State& s = run->s;
    s.bin = bin->string();
    s.root = req.cwd;
    s.queue.push_back(Turn{first_turn(req, inner_->settings->kit), req.model, req.effort});
    s.thread_id = req.resume;
    s.provider = std::move(provider);
    s.channel = std::move(channel);
    s.permission = req.permission;
    // Registered before the first turn starts. A turn that fails at once removes the run, and a
    // put after that would leave an ended run under the id.
    inner_->put(run_id, run);
    pump(inner_, run, run_id);
    return {};
}

bool CodexRuns::owns(const std::string& run_id) const { return inner_->find(run_id) != nullptr; }

Status CodexRuns::send(const std::string& run_id, const model::TurnInput& turn) {
    using namespace codex;
    TRY_VOID(validate_run_id(run_id));
    if (trim(turn.text).empty()) return fail("the message is empty");
    TRY_VOID(option_value("model name", turn.model));
    RunPtr run = inner_->find(run_id);
    if (!run) return fail("that run is not running");
    {
        std::lock_guard lk(run->mu);
        if (run->s.closing || run->s.ended) return fail("the run is closing");
        // During a running turn the message just waits here: the pump below returns because busy
        // is set, and run_turn pumps when the turn completes.
        run->s.queue.push_back(Turn{turn_text(turn), turn.model, turn.effort});
    }
    pump(inner_, run, run_id);
    return {};
}

// Returns before the run has ended; the exit line tells when it has. An unknown id is a success,
// so stopping a finished run does no harm.
Status CodexRuns::stop(const std::string& run_id) {
    using namespace codex;
    TRY_VOID(validate_run_id(run_id));
    RunPtr run = inner_->find(run_id);
    if (!run) return {};
    bool running, busy;
    pid_t pid;
    {
        std::lock_guard lk(run->mu);
        run->s.closing = true;
        // Messages not yet started are dropped, not run.
        run->s.queue.clear();
        running = run->s.running;
        busy = run->s.busy;
        pid = run->s.pid;
    }
    if (running && pid > 0) {
        ::killpg(pid, SIGTERM);
        escalate(inner_, run, run_id, pid);
    } else if (!busy) {
        // No turn is under way, so no thread would send the exit line; it is sent from here.
        end(inner_, run, run_id, exit_line(std::nullopt, true, ""));
    }
    // A turn between its start and its process: the turn stops what it started and ends the run.
    return {};
}

}  // namespace tovrin::runs
