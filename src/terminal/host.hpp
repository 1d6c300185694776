// The terminal host: one shared object per application process that runs shells and commands
// in pseudo-terminals as terminal nodes of a project's canvas, keeps their records and logs,
// streams their output as "terminal" events, and serves the agents' file inbox with the
// command policy and the person's approvals.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "agents/scrub.hpp"
#include "core/canvas_paths.hpp"
#include "core/events.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "terminal/approvals.hpp"
#include "terminal/log.hpp"
#include "terminal/pty.hpp"
#include "terminal/records.hpp"
#include "terminal/requests.hpp"

namespace tovrin::terminal {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Deletes a node from the project: its folder and every trace of it in the canvas layout.
using RemoveNode = std::function<Status(const std::string& root, const std::string& id)>;

// Where the agents' inbox and the heartbeat are, as written. The host reaches them, and node
// folders, only through the canvas containment rule (core/canvas_paths.hpp).
fs::path terminal_dir(const std::string& root);
fs::path host_heartbeat_path(const std::string& root);

struct HostConfig {
    std::optional<std::string> shell;
    std::optional<std::vector<std::pair<std::string, std::string>>> env;
    std::chrono::milliseconds flush_delay = 40ms;
    std::chrono::milliseconds poll_interval = 200ms;
    std::chrono::milliseconds approval_timeout = 600s;
    std::uint64_t log_cap = 524288;
    std::chrono::milliseconds kill_grace = 2s;
    std::chrono::milliseconds shutdown_grace = 2500ms;
    // Agent requests carried out at once; further request files wait in the inbox.
    std::size_t max_requests = 64;
    // The canvas's node removal; without it only the node folder is deleted.
    RemoveNode remove_node;
};

// One terminal node as read from disk.
struct TerminalFileState {
    TerminalMeta meta;
    std::string id;
    std::string title;
    std::uint64_t total = 0;
};

// A change to a node's terminal record: members set in order, then members removed.
struct Patch {
    std::vector<std::pair<std::string, Json>> sets;
    std::vector<std::string> removes;
    Patch& set(const std::string& key, Json value) {
        sets.emplace_back(key, std::move(value));
        return *this;
    }
    Patch& remove(const std::string& key) {
        removes.push_back(key);
        return *this;
    }
};

struct Inner;  // shared by a host and its copies; see host_state.hpp
struct Session;
class TerminalHost;

// A node reserved for one start at a time: while it is held, no other open or restart can
// start a process in that node. Released when the last copy goes.
class NodeClaim {
public:
    const std::string& root() const { return token_->root; }
    const std::string& id() const { return token_->id; }

private:
    friend class TerminalHost;
    struct Token {
        std::shared_ptr<Inner> inner;
        std::string root, id;
        ~Token();
    };
    explicit NodeClaim(std::shared_ptr<Token> t) : token_(std::move(t)) {}
    std::shared_ptr<Token> token_;
};

// The exit status as the record keeps it: an exit code, or a signal name ("SIGTERM") or the
// system's description of a signal without one of the usual names.
struct ExitInfo {
    std::optional<std::int64_t> exit_code;
    std::optional<std::string> signal;
};
ExitInfo exit_of(const WaitStatus& status);
// "SIGHUP", "SIGKILL", ... for the fifteen usual signals of this platform; else the system's
// description of the signal (strsignal).
std::string signal_text(int sig);

// Reads a terminal record leniently; none only when the value is not an object.
std::optional<TerminalMeta> normalise_meta(const Json& value);
// A JSON file, or none when it cannot be read or parsed.
std::optional<Json> read_json(const fs::path& path);
// The id base of a title: lower-case ASCII letters and digits, other runs as "-", at most 40.
std::string slug_of(const std::string& title);
// Rounds half away from zero and clamps; a missing or non-finite value gives `fallback`.
std::uint32_t clamp_size(std::optional<double> v, std::uint32_t fallback, std::uint32_t lo,
                         std::uint32_t hi);

// How far a reader has got: the bytes it has read from the terminal, and how many of them it
// is through with (logged and sent, or kept back as the start of an unfinished character).
struct ReadProgress {
    std::atomic<std::uint64_t> read{0};
    std::atomic<std::uint64_t> handled{0};
};

// Reads the output of a pseudo-terminal until it ends or `done` is set: each chunk's UTF-8 text
// (a character split between reads arrives whole with the later one) goes through `scrub`, then
// to the log and to `on_data` with the log offset just after it. Output without a key reaches
// the log byte for byte; where a key was hidden the log gets the scrubbed text. A chunk read
// once `done` is set is dropped. `progress`, when given, follows the reads.
void pump(int fd, LogWriter& log, const std::atomic<bool>& done, agents::Scrubber& scrub,
          const std::function<void(std::string, std::uint64_t)>& on_data, ReadProgress* progress = nullptr);

class TerminalHost {
public:
    TerminalHost(Emit emit, HostConfig config);

    const std::string& shell() const;
    const std::vector<std::pair<std::string, std::string>>& env() const;
    const HostConfig& config() const;
    // The key values no terminal output may show (in events or in logs): every key the
    // application knows and the key variables of the environment shells get.
    std::vector<std::string> secrets() const;

    bool is_live(const std::string& root, const std::string& id) const;

    // Terminal nodes and their records.
    Result<NodeClaim> claim_node(const std::string& root, const TerminalOpenRequest& req,
                                 const std::string& cwd, TerminalStatus status);
    Status patch_meta(const std::string& root, const std::string& id, const Patch& patch,
                      const std::optional<std::string>& title);
    std::optional<TerminalFileState> mark_lost(const std::string& root, const std::string& id);
    std::optional<TerminalFileState> read_terminal_file(const std::string& root,
                                                        const std::string& id) const;
    std::vector<TerminalFileState> list_terminal_files(const std::string& root) const;
    std::vector<TerminalInfo> terminals(const std::string& root);

    // Sessions.
    Result<std::string> resolve_cwd(const std::string& root, const std::optional<std::string>& cwd,
                                    bool person) const;
    Result<TerminalInfo> open(const std::string& root, const TerminalOpenRequest& req, bool person);
    Result<TerminalInfo> start(const NodeClaim& claim, const TerminalOpenRequest& req,
                               const std::string& cwd);
    void kill(const std::string& root, const std::string& id);
    Status resize(const std::string& root, const std::string& id, std::uint32_t cols,
                  std::uint32_t rows);
    Status input(const std::string& root, const std::string& id, std::string_view bytes);

    // The log.
    Result<Replay> replay(const std::string& root, const std::string& id, std::uint64_t max);

    // Approvals. `ask` blocks for up to the approval time-out; none when an approval with the
    // same project and request id is already pending.
    std::optional<Decision> ask(const std::string& root, TerminalApproval approval);
    Status resolve_approval(const std::string& root, const std::string& request_id, bool allow,
                            ApprovalScope scope);
    // The orchestrator's answer, scope "once": true when exactly one project had an approval
    // pending under this id and it has been answered.
    bool resolve_approval_by_id(const std::string& request_id, bool allow);
    std::vector<TerminalApproval> approvals(const std::string& root) const;

    // Agent requests.
    TerminalReceipt handle_request(const std::string& root, const InboxRequest& req);

    // The inbox.
    void serve(const std::string& root);
    void unserve(const std::string& root);
    void stop_serving(const std::string& root);
    bool is_served(const std::string& root) const;

    // Stops inboxes, expires approvals, hangs up every terminal and kills what is left after
    // the shutdown grace.
    void shutdown();

private:
    friend class NodeClaim;
    explicit TerminalHost(std::shared_ptr<Inner> inner) : inner_(std::move(inner)) {}

    void emit(const OJson& event) const;
    std::shared_ptr<std::mutex> node_lock(const std::string& root, const std::string& id);
    bool is_claimed(const std::string& root, const std::string& id) const;
    Result<NodeClaim> hold(const std::string& root, const std::string& id);
    void ended(const std::shared_ptr<Session>& s, const ExitInfo& exit);
    void start_failed(const std::string& root, const std::string& id, LogWriter* log);
    void abandon(const std::shared_ptr<Session>& s);
    void tick(const std::string& root, std::optional<std::chrono::steady_clock::time_point>& beat);
    void take(const std::string& root, const std::string& name, const fs::path& claimed);
    TerminalReceipt handle_send(const std::string& root, const SendRequest& req);
    TerminalReceipt handle_open(const std::string& root, const OpenRequest& req);
    void remove_node(const std::string& root, const std::string& id);
    std::shared_ptr<Session> session(const std::string& root, const std::string& id) const;

    std::shared_ptr<Inner> inner_;
};

// Kept under management by the application for the whole process: holds at most one host,
// created on first use.
class Terminals {
public:
    explicit Terminals(RemoveNode remove_node = {}) : remove_node_(std::move(remove_node)) {}
    // The host, created on the first call with events going to `sink` as "terminal".
    TerminalHost host(const std::shared_ptr<EventSink>& sink);
    // Stops everything the host runs; nothing when it was never created.
    void shutdown();

private:
    std::mutex mu_;
    RemoveNode remove_node_;
    std::optional<TerminalHost> host_;
};

// The "declined" or "expired" receipt of a request the person did not allow.
TerminalReceipt declined(const std::string& id, const std::optional<std::string>& terminal,
                         bool expired);

}  // namespace tovrin::terminal
