#include "runs/runner.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "agents/child.hpp"
#include "core/env.hpp"
#include "core/lock.hpp"
#include "core/paths.hpp"
#include "core/process.hpp"
#include "core/reaper.hpp"
#include "core/storage.hpp"
#include "core/stream.hpp"
#include "core/text.hpp"
#include "runs/prompt.hpp"
#include "runs/registry.hpp"
#include "runs/setup.hpp"

namespace tovrin::runs {

namespace runner {

namespace {

struct Switch {
    std::optional<std::string> model;
    std::optional<model::Effort> effort;
};

struct State {
    model::RunRequest request;
    std::vector<std::string> restart_queue;
    std::vector<std::string> held;
    std::optional<std::string> session_id;
    std::optional<Switch> change;  // a pending switch of model and/or effort
    Stamps stamps;
    unsigned pending = 0;
    pid_t pid = -1;     // also the process group; -1 once the process has been reaped
    int stdin_fd = -1;  // -1 once closed
    std::uint32_t fix_rounds = 0;
    std::uint32_t check_seq = 0;
    bool restarting = false;
    bool closing = false;
    bool started = false;
    bool timed_out = false;
    bool checking = false;
    bool finished = false;  // the exit line is on its way; wakes the timers

    void close_stdin() {
        if (stdin_fd >= 0) ::close(stdin_fd);
        stdin_fd = -1;
    }
};

}  // namespace

}  // namespace runner

struct ClaudeRuns::Inner : RunnerState<runner::State> {};

namespace runner {

namespace {

using Owner = std::shared_ptr<ClaudeRuns::Inner>;
using RunPtr = Owner::element_type::Ptr;

Status write_line(int fd, std::string_view line) {
    if (fd < 0) return fail("the run is closing");
    if (int err = write_all(fd, line)) return fail("could not reach the agent: " + errno_text(err));
    return {};
}

struct Agent {
    proc::Child child;
    int in = -1;
    int out = -1;
    std::future<std::string> err;
};

Result<Agent> spawn_claude(const Settings& settings, const model::RunRequest& req, const std::string& root,
                           const fs::path& claude, const std::optional<agents::RunProvider>& provider) {
    proc::Command cmd;
    cmd.program = claude.string();
    cmd.args = claude_args(req, root, settings);
    without_host_session(cmd);
    cmd.env.set("PATH", child_path());
    if (provider) provider->apply(cmd.env);
    cmd.cwd = root;
    cmd.own_group = true;
    cmd.track = true;
    auto spawned = proc::Child::spawn(cmd, {proc::Stdio::Pipe, proc::Stdio::Pipe, proc::Stdio::Pipe});
    if (!spawned) return fail("could not start claude: " + spawned.error());
    proc::Child child = std::move(spawned).value();
    int in = child.release_in(), out = child.release_out(), err = child.release_err();
    // A fast agent's output waits in a larger pipe, so both ends sleep and wake far less often
    // (it stays as it was where the system allows no more).
    (void)::fcntl(out, F_SETPIPE_SZ, 1 << 20);
    return Agent{std::move(child), in, out, read_errors(err)};
}

// Lines handed from one thread to a thread of its own that works through them in the order
// they came. They go over in batches whose text is one block (so each thread frees only what it
// made); a batch is handed over when it is full, or at once for a line that must not wait.
class Relay {
public:
    enum class Kind : unsigned char {
        agent,  // a line of the agent's output: it may wait for the lines after it
        as_is,  // a line of our own, sent as it is with everything before it
        flush,  // everything so far goes out now
    };
    struct Item {
        Kind kind;
        bool rewritten;  // the line is rewritten[at], no longer the batch's text
        std::size_t at, size;
    };
    struct Batch {
        std::string text;
        std::vector<Item> items;
        std::vector<std::string> rewritten;  // lines a step wrote anew
        std::string_view line(const Item& item) const {
            return item.rewritten ? std::string_view(rewritten[item.at]) : std::string_view(text).substr(item.at, item.size);
        }
        void rewrite(Item& item, std::string line) {
            item.rewritten = true;
            item.at = rewritten.size();
            item.size = line.size();
            rewritten.push_back(std::move(line));
        }
        void clear() {
            text.clear();
            items.clear();
            rewritten.clear();
        }
    };
    // Takes a batch; may move it on to another relay.
    using Take = std::function<void(Batch&)>;

    explicit Relay(Take take) : take_(std::move(take)) { thread_ = std::thread([this] { run(); }); }
    ~Relay() { finish(); }
    Relay(const Relay&) = delete;
    Relay& operator=(const Relay&) = delete;

    void add(Kind kind, std::string_view line) {
        open_.items.push_back(Item{kind, false, open_.text.size(), line.size()});
        open_.text += line;
        if (kind != Kind::agent || open_.text.size() >= kBatchBytes || open_.items.size() >= kBatchItems) hand_over();
    }
    // A whole batch from an earlier step, after what was added.
    void pass(Batch&& batch) {
        hand_over();
        queue(std::move(batch));
    }
    // An emptied batch whose room the adding thread may use again.
    void give_back(Batch&& batch) {
        batch.clear();
        std::lock_guard lk(mu_);
        if (spare_.size() < kBatchesWaiting) spare_.push_back(std::move(batch));
    }
    // Everything added is taken; the thread ends.
    void finish() {
        if (!thread_.joinable()) return;
        hand_over();
        {
            std::lock_guard lk(mu_);
            done_ = true;
        }
        work_.notify_one();
        thread_.join();
    }

private:
    static constexpr std::size_t kBatchBytes = std::size_t{1} << 15, kBatchItems = 256, kBatchesWaiting = 8;

    void hand_over() {
        if (open_.items.empty()) return;
        Batch next;
        {
            std::lock_guard lk(mu_);
            if (!spare_.empty()) {
                next = std::move(spare_.back());
                spare_.pop_back();
            }
        }
        queue(std::exchange(open_, std::move(next)));
    }

    void queue(Batch&& batch) {
        std::unique_lock lk(mu_);
        room_.wait(lk, [&] { return waiting_.size() < kBatchesWaiting; });
        waiting_.push_back(std::move(batch));
        lk.unlock();
        work_.notify_one();
    }

    void run() {
        std::unique_lock lk(mu_);
        for (;;) {
            work_.wait(lk, [&] { return !waiting_.empty() || done_; });
            if (waiting_.empty()) return;
            Batch b = std::move(waiting_.front());
            waiting_.pop_front();
            lk.unlock();
            room_.notify_one();
            take_(b);
            lk.lock();
            if (!b.items.empty() && spare_.size() < kBatchesWaiting) {  // not moved on
                b.clear();
                spare_.push_back(std::move(b));
            }
        }
    }

    Take take_;
    Batch open_;  // the adding thread's
    std::mutex mu_;
    std::condition_variable work_, room_;
    std::deque<Batch> waiting_;
    std::vector<Batch> spare_;  // emptied batches, their room kept
    bool done_ = false;
    std::thread thread_;
};

// Scrubs and sends the agent's lines in two steps on two threads of their own (the text deltas,
// then whole lines and the channel), so reading, scrubbing and writing the frames overlap. A
// batch goes from step to step as it is; the lines a step changes are kept beside its text.
class Sender {
public:
    Sender(ChannelPtr channel, OutputScrub& scrub)
        : channel_(std::move(channel)),
          scrub_(scrub),
          sending_([this](Relay::Batch& b) { send(b); }),
          deltas_([this](Relay::Batch& b) { pass_deltas(b); }) {}
    ~Sender() { finish(); }

    void agent(std::string_view line) { deltas_.add(Relay::Kind::agent, line); }
    void as_is(std::string_view line) { deltas_.add(Relay::Kind::as_is, line); }
    void flush() { deltas_.add(Relay::Kind::flush, {}); }
    // Everything is sent; the threads end.
    void finish() {
        deltas_.finish();
        sending_.finish();
    }

private:
    void pass_deltas(Relay::Batch& b) {
        for (auto& item : b.items)
            if (item.kind == Relay::Kind::agent && scrub_.deltas(b.line(item), shown_)) b.rewrite(item, std::move(shown_));
        sending_.pass(std::move(b));
    }

    void send(Relay::Batch& b) {
        if (channel_) {
            // Agent lines that follow one another in the batch's text, unchanged, go to the channel
            // together, as they lie.
            std::size_t from = 0, to = 0;
            sizes_.clear();
            auto send_run = [&] {
                if (!sizes_.empty()) (void)channel_->send_more_lines(std::string_view(b.text).substr(from, to - from), sizes_);
                sizes_.clear();
            };
            for (const auto& item : b.items) {
                std::string_view line = b.line(item);
                const bool agent = item.kind == Relay::Kind::agent;
                const bool changed = agent && scrub_.whole(line, whole_);
                if (agent && !changed && !item.rewritten) {
                    if (sizes_.empty() || item.at != to) {
                        send_run();
                        from = item.at;
                    }
                    sizes_.push_back(item.size);
                    to = item.at + item.size;
                    continue;
                }
                send_run();
                switch (item.kind) {
                    case Relay::Kind::agent:
                        (void)channel_->send_more(changed ? std::string_view(whole_) : line);
                        break;
                    case Relay::Kind::as_is: (void)channel_->send(std::string(line)); break;
                    case Relay::Kind::flush: channel_->flush(); break;
                }
            }
            send_run();
        }
        deltas_.give_back(std::move(b));
    }

    ChannelPtr channel_;
    OutputScrub& scrub_;
    // Each step's own (on a cache line of its own): a line with keys hidden, and the sending
    // step's run of unchanged lines.
    alignas(64) std::string shown_;
    alignas(64) std::string whole_;
    std::vector<std::size_t> sizes_;
    Relay sending_;                   // made before and ended after the step that feeds it
    Relay deltas_;
};

struct Ctx {
    Owner owner;
    std::string run_id;
    ChannelPtr channel;
    std::string root;
    fs::path claude;
    std::optional<agents::RunProvider> provider;
    Sender* sender = nullptr;  // while the agent's output is read: lines go after its lines

    void send(std::string line) const {
        if (sender)
            sender->as_is(line);
        else if (channel)
            (void)channel->send(std::move(line));
    }
};

// The cancel test of a design check: the run was asked to stop.
std::function<bool()> hold_with(const RunPtr& run) {
    return [run] {
        std::lock_guard lk(run->mu);
        return run->s.closing;
    };
}

bool check_off() { return env_get("TOVRIN_CHECK") == std::optional<std::string>("off"); }

// A turn has ended with a "result" line; true when that line is to be sent.
bool turn_end(const RunPtr& run, const Ctx& ctx) {
    std::unique_lock lk(run->mu);
    State& s = run->s;
    if (!check_off() && !s.checking && s.pending == 1 && !s.closing && !s.restarting) {
        auto ids = changed_nodes(s.stamps, node_stamps(ctx.root));
        if (!ids.empty()) {
            s.checking = true;
            const std::string id = "check-" + std::to_string(++s.check_seq);
            lk.unlock();
            ctx.send(check_line(id, "running"));
            std::optional<CheckOutcome> outcome;
            if (auto tool = check_tool(ctx.owner->settings->kit, ctx.owner->settings->setup.machine_chrome)) outcome = run_check(*tool, ctx.root, ids, hold_with(run), ctx.owner->settings->timings.check_limit);
            lk.lock();
            s.checking = false;
            if (s.closing) return false;
            ctx.send(check_line(id, "done", &outcome));
            s.stamps = node_stamps(ctx.root);
            if (outcome && outcome->fixes > 0 && s.fix_rounds < 2 && s.held.empty() && !s.change &&
                !s.restarting && !s.closing) {
                ++s.fix_rounds;
                (void)write_line(s.stdin_fd, user_message_line(outcome->prompt));
                return false;
            }
        }
    }
    if (s.pending > 0) --s.pending;
    s.stamps = node_stamps(ctx.root);
    std::vector<std::string> held;
    held.swap(s.held);
    s.pending += static_cast<unsigned>(held.size());
    for (const auto& text : held) (void)write_line(s.stdin_fd, user_message_line(text));
    if (s.pending == 0 && s.change && !s.closing && !s.restarting) {
        s.restarting = true;
        s.close_stdin();
        run->cv.notify_all();
    }
    return true;
}

enum class LineKind { Other, Init, Result };

// What the forwarder needs of one output line: its `type`, and the session id of an init line.
LineKind classify(std::string_view line, std::string& session) {
    // Most lines are stream events written as {"type":"stream_event",...}: a line that opens
    // with its type (the agent writes each member once) is known by it without parsing. Any
    // other line is parsed only when it mentions one of the two types.
    constexpr std::string_view opening = R"({"type":")";
    if (starts_with(line, opening)) {
        auto end = line.find('"', opening.size());
        std::string_view t = end == std::string::npos
                                 ? std::string_view()
                                 : std::string_view(line.data() + opening.size(), end - opening.size());
        if (end != std::string::npos && t.find('\\') == std::string_view::npos && t != "result" && t != "system")
            return LineKind::Other;
    } else if (line.find("result") == std::string::npos && line.find("system") == std::string::npos) {
        return LineKind::Other;
    }
    auto v = parse_json(line);
    if (!v || !v->is_object()) return LineKind::Other;
    auto type = v->find("type");
    if (type == v->end() || !type->is_string()) return LineKind::Other;
    const std::string& t = type->get_ref<const std::string&>();
    if (t == "result") return LineKind::Result;
    if (t != "system") return LineKind::Other;
    auto sub = v->find("subtype");
    auto sid = v->find("session_id");
    if (sub != v->end() && sub->is_string() && sub->get_ref<const std::string&>() == "init" && sid != v->end() &&
        sid->is_string()) {
        session = sid->get<std::string>();
        return LineKind::Init;
    }
    return LineKind::Other;
}

void finish(const RunPtr& run, const Ctx& ctx, std::optional<int> code, bool ok, const std::string& text) {
    {
        std::lock_guard lk(run->mu);
        run->s.finished = true;
        run->s.close_stdin();
        run->cv.notify_all();
    }
    ctx.owner->remove(ctx.run_id, run);
    ctx.send(exit_line(code, ok, text));
}

void forward(RunPtr run, Agent agent, Ctx ctx) {
    bool relaunched = false;
    for (;;) {
        OutputScrub scrub(ctx.provider);
        bool started = false;
        LineReader reader(agent.out, 65536, LineReader::Reading::ahead);
        Sender sender(ctx.channel, scrub);
        ctx.sender = &sender;
        bool held = false;  // lines were added since the last flush
        for (;;) {
            // Lines with more read behind them may go out together; none waits for the agent.
            if (held && !reader.line_waiting()) {
                sender.flush();
                held = false;
            }
            auto raw = reader.next_view();
            if (!raw) break;
            std::string_view line = *raw;
            std::string lossy;
            if (!reader.known_ascii() && !is_valid_utf8(line)) line = lossy = utf8_lossy(line);
            if (trim(line).empty()) continue;
            if (!started) {
                std::lock_guard lk(run->mu);
                run->s.started = true;
                run->cv.notify_all();
                started = true;
            }
            std::string session;
            LineKind kind = classify(line, session);
            if (kind == LineKind::Init) {
                {
                    std::lock_guard lk(run->mu);
                    run->s.session_id = session;
                }
                if (relaunched) continue;
            } else if (kind == LineKind::Result) {
                if (!turn_end(run, ctx)) continue;
            }
            sender.agent(line);
            held = true;
        }
        sender.finish();
        ctx.sender = nullptr;
        ::close(agent.out);
        agent.out = -1;

        auto status = agent.child.wait();
        std::optional<int> code;
        bool success = false;
        if (status && status->exited) {
            code = status->code;
            success = status->code == 0;
        }
        bool stopped;
        {
            std::lock_guard lk(run->mu);
            stopped = run->s.closing;
        }
        // A stopped run leaves nothing behind: what the agent started goes too, its process group
        // and its family (also children that left the group or outlived it), before the exit line.
        if (stopped) proc::end_family(agent.child.family(), agent.child.pid(), SIGTERM, ctx.owner->settings->timings.stop_step);
        std::string err = agent.err.valid() ? agent.err.get() : std::string();
        err = scrub_text(ctx.provider, err);

        std::unique_lock lk(run->mu);
        State& s = run->s;
        s.pid = -1;
        if (!(s.restarting && !s.closing)) {
            const bool timed_out = s.timed_out;
            lk.unlock();
            finish(run, ctx, code, success && !timed_out,
                   timed_out ? std::string(kStartupMessage) + "\n" + err : err);
            return;
        }

        // Relaunch with the pending switch, resuming the agent's session.
        Switch change = s.change.value_or(Switch{});
        s.change.reset();
        model::RunRequest next = s.request;
        if (change.model) next.model = change.model;
        if (change.effort) next.effort = change.effort;
        // The session id comes from the agent's output: one that would read as an option is
        // not passed back.
        if (s.session_id && option_value("session id", s.session_id)) next.resume = s.session_id;
        s.request = next;
        std::vector<std::string> queued;
        queued.swap(s.restart_queue);
        lk.unlock();

        auto spawned = spawn_claude(*ctx.owner->settings, next, ctx.root, ctx.claude, ctx.provider);
        if (!spawned) {
            std::string why = spawned.error();
            finish(run, ctx, std::nullopt, false, scrub_text(ctx.provider, why));
            return;
        }
        lk.lock();
        s.pid = spawned->child.pid();
        s.close_stdin();
        s.stdin_fd = spawned->in;
        s.restarting = false;
        s.pending += static_cast<unsigned>(queued.size());
        for (const auto& text : queued) (void)write_line(s.stdin_fd, user_message_line(text));
        lk.unlock();
        agent = std::move(spawned).value();
        relaunched = true;
    }
}

void watch_startup(const Owner& owner, const RunPtr& run, const std::string& run_id) {
    pid_t noted;
    {
        std::lock_guard lk(run->mu);
        noted = run->s.pid;
    }
    const auto limit = owner->settings->timings.watchdog;
    try {
        std::thread([owner, run, run_id, noted, limit] {
            {
                std::unique_lock lk(run->mu);
                const State& s = run->s;
                // Once output has arrived or the run closes, relaunches or ends, it can never fire.
                if (run->cv.wait_for(lk, limit, [&] { return s.started || s.closing || s.restarting || s.finished; }))
                    return;
            }
            const bool registered = owner->find(run_id) == run;
            pid_t target = -1;
            {
                std::lock_guard lk(run->mu);
                State& s = run->s;
                if (registered && s.pid == noted && !s.started && !s.closing && !s.restarting) {
                    s.timed_out = true;
                    s.close_stdin();
                    target = noted;
                }
            }
            if (target > 0) ::killpg(target, SIGKILL);
        }).detach();
    } catch (const std::system_error&) {
        // Without a watchdog the run goes on; only a silent agent is not stopped by itself.
    }
}

void escalate(const Owner& owner, const RunPtr& run, const std::string& run_id, pid_t noted) {
    const auto step = owner->settings->timings.stop_step;
    std::thread([owner, run, run_id, noted, step] {
        for (int sig : {SIGTERM, SIGKILL}) {
            {
                std::unique_lock lk(run->mu);
                if (run->cv.wait_for(lk, step, [&] { return run->s.finished; })) return;
            }
            const bool same =
                owner->read_locked(run_id, [&](const State* s) { return s && s->pid == noted; });
            if (!same || noted <= 0) return;
            ::killpg(noted, sig);
        }
    }).detach();
}

}  // namespace

std::vector<std::string> claude_args(const model::RunRequest& req, const std::string& root, const Settings& settings) {
    std::vector<std::string> args = {"-p",      "--input-format", "stream-json", "--output-format", "stream-json",
                                     "--verbose", "--include-partial-messages"};
    if (req.model) args.insert(args.end(), {"--model", *req.model});
    if (req.effort) args.insert(args.end(), {"--effort", std::string(effort_word(*req.effort))});
    if (req.resume) args.insert(args.end(), {"--resume", *req.resume});
    args.insert(args.end(), {"--permission-mode",
                             std::string(model::enum_name(req.permission.value_or(model::PermissionMode::accept_edits)))});
    if (auto plugin = run_plugin_dir(settings.kit)) args.insert(args.end(), {"--plugin-dir", plugin->string()});
    args.insert(args.end(), {"--append-system-prompt", compose_prompt(run_rules_text(), req.context, req.effort)});
    auto servers = settings.setup.mcp_servers(root);
    if (auto config = agents::claude_mcp_config(servers)) args.insert(args.end(), {"--mcp-config", *config});
    if (auto tools = agents::claude_allowed_tools(servers)) args.insert(args.end(), {"--allowedTools", *tools});
    return args;
}

}  // namespace runner

ClaudeRuns::ClaudeRuns(std::shared_ptr<const Settings> settings) : inner_(std::make_shared<Inner>()) {
    inner_->settings = std::move(settings);
}

Status ClaudeRuns::start(const model::RunRequest& req, const std::string& run_id,
                         std::optional<agents::RunProvider> provider, ChannelPtr channel) {
    using namespace runner;
    if (auto checked = project_root(req.cwd); !checked) return checked.take_error();
    const std::string root = req.cwd;
    auto claude = agents::resolve(model::AgentKind::claude);
    if (!claude) return fail("Claude Code is not installed. Install it, then open Terminal and run claude once to sign in.");
    TRY(Agent agent, spawn_claude(*inner_->settings, req, root, *claude, provider));
    if (auto written = write_line(agent.in, user_message_line(req.prompt)); !written) {
        ::close(agent.in);
        ::close(agent.out);
        agent.child.kill_and_reap();
        (void)agent.err.get();
        return written;
    }

    auto run = std::make_shared<Owner::element_type::Run>();
    run->s.request = req;
    run->s.pending = 1;
    run->s.pid = agent.child.pid();
    run->s.stdin_fd = agent.in;
    run->s.stamps = node_stamps(root);
    inner_->put(run_id, run);
    watch_startup(inner_, run, run_id);
    Ctx ctx{inner_, run_id, std::move(channel), root, *claude, std::move(provider)};
    try {
        std::thread(forward, run, std::move(agent), std::move(ctx)).detach();
    } catch (const std::system_error& e) {
        // `agent` went with the thread's arguments and its process is killed with them.
        {
            std::lock_guard lk(run->mu);
            run->s.finished = true;
            run->s.close_stdin();
            run->cv.notify_all();
        }
        inner_->remove(run_id, run);
        return fail("could not start the run: " + std::string(e.what()));
    }
    return {};
}

Status ClaudeRuns::send(const std::string& run_id, const model::TurnInput& turn) {
    using namespace runner;
    if (trim(turn.text).empty()) return fail("the message is empty");
    TRY_VOID(option_value("model name", turn.model));
    RunPtr run = inner_->find(run_id);
    if (!run) return fail("that run is not running");
    const std::string text = turn_text(turn);

    std::lock_guard lk(run->mu);
    State& s = run->s;
    if (s.closing) return fail("the run is closing");
    s.fix_rounds = 0;
    const auto model = (s.change && s.change->model) ? s.change->model : s.request.model;
    const auto effort = (s.change && s.change->effort) ? s.change->effort : s.request.effort;
    const bool new_model = turn.model && turn.model != model;
    const bool new_effort = turn.effort && turn.effort != effort;
    if (new_model || new_effort || s.change || s.restarting) {
        Switch next;
        next.model = new_model ? turn.model : (s.change ? s.change->model : std::nullopt);
        next.effort = new_effort ? turn.effort : (s.change ? s.change->effort : std::nullopt);
        s.change = next;
        s.restart_queue.push_back(text);
        if (s.pending == 0 && !s.restarting) {
            s.restarting = true;
            s.close_stdin();
            run->cv.notify_all();
        }
        return {};
    }
    if (s.checking) {
        s.held.push_back(text);
        return {};
    }
    ++s.pending;
    return write_line(s.stdin_fd, user_message_line(text));
}

Status ClaudeRuns::stop(const std::string& run_id) {
    using namespace runner;
    RunPtr run = inner_->find(run_id);
    if (!run) return {};
    pid_t noted;
    {
        std::lock_guard lk(run->mu);
        run->s.closing = true;
        run->s.close_stdin();
        noted = run->s.pid;
        run->cv.notify_all();
    }
    try {
        escalate(inner_, run, run_id, noted);
    } catch (const std::system_error&) {
        // The closed input still ends an agent that listens to it.
    }
    return {};
}

bool ClaudeRuns::running(const std::string& run_id) const { return inner_->find(run_id) != nullptr; }

}  // namespace tovrin::runs
