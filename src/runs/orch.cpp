/*
 * Keeps one orchestrator process running and exchanges JSON lines with it. Sidecar::call checks
 * the method and goes through send, which starts the process if none is recorded, writes a
 * numbered request and files a promise under that number. A reader thread turns output lines into
 * replies that fulfil those promises, events for the sink, or host calls that are answered on the
 * process's input. When the output ends, that thread reaps the process and fails the calls still
 * waiting, after which the next send starts a new one.
 */
#include "runs/orch.hpp"

#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "agents/child.hpp"
#include "core/env.hpp"
#include "core/paths.hpp"
#include "core/process.hpp"
#include "core/storage.hpp"
#include "core/stream.hpp"
#include "core/text.hpp"

namespace tovrin::runs {

using namespace std::chrono_literals;

namespace {

// The methods call lets through; other names are refused before a process is started.
const char* const kMethods[] = {"orch", "orchSay", "orchCommand", "watchOrch", "unwatchOrch", "orchPeek",
                                "orchInbox"};

bool is_method(const std::string& m) {
    for (const char* k : kMethods)
        if (m == k) return true;
    return false;
}

// The two methods that do not cause the host to serve the root named in their parameters.
bool serves_inbox(const std::string& m) { return m != "orchPeek" && m != "orchInbox"; }

// Accepts whole numbers from 0 up: 7 passes, while -1, 7.0 and "7" give nothing.
std::optional<std::uint64_t> as_u64(const OJson& v) {
    if (v.is_number_unsigned()) return v.get<std::uint64_t>();
    if (v.is_number_integer()) {
        auto n = v.get<std::int64_t>();
        if (n >= 0) return static_cast<std::uint64_t>(n);
    }
    return std::nullopt;
}

using Slot = std::promise<Result<OJson>>;

}  // namespace

// Shared by the Sidecar and its reader thread. The mutex guards everything but host, which is set
// once in the constructor and then only read.
struct Sidecar::Inner {
    SidecarHost host;
    std::mutex mu;
    // Calls written to the process and not yet answered, by request id.
    std::map<std::uint64_t, std::shared_ptr<Slot>> pending;
    // Roots already handed to host.serve, as the text the caller gave.
    std::set<std::string> served;
    // The running sidecar's standard input, with its generation.
    std::optional<std::pair<std::uint64_t, int>> stdin;
    // Goes on counting across restarts, so an id is not used again for a later process.
    std::uint64_t next_id = 0;
    std::uint64_t generation = 0;

    // Closes that generation's input and fails every pending call with `message`.
    void fail_pending(std::uint64_t gen, const std::string& message) {
        // The promises are taken out under the lock and fulfilled after it, so woken callers do
        // not run into a held mutex. They all belong to this generation, because a new process
        // starts only once the input is reset, which happens in the same locked step.
        std::map<std::uint64_t, std::shared_ptr<Slot>> taken;
        {
            std::lock_guard lk(mu);
            if (stdin && stdin->first == gen) {
                ::close(stdin->second);
                stdin.reset();
            }
            taken.swap(pending);
        }
        for (auto& [id, slot] : taken) slot->set_value(fail(message));
    }
};

// The error_code form of the file test keeps an unreadable folder from throwing; it counts as no
// program.
std::optional<fs::path> orch_program_beside(const fs::path& exe) {
    if (exe.empty() || !exe.has_parent_path()) return std::nullopt;
    fs::path p = exe.parent_path() / "tovrin-orch";
    std::error_code ec;
    if (!fs::is_regular_file(p, ec)) return std::nullopt;
    return p;
}

std::optional<fs::path> orch_program() {
    auto exe = executable_path();
    if (!exe) return std::nullopt;
    return orch_program_beside(*exe);
}

// Sorts one output line. A usable "id" makes it a reply even if it also has an "event"; an id of
// another kind is passed over and the event is looked at. Anything that fits no form is ignored,
// so stray output does not stop the reader.
SidecarLine parse_line(std::string_view line) {
    auto parsed = parse_ojson(line);
    if (!parsed || !parsed->is_object()) return SidecarIgnored{};
    const OJson& v = *parsed;
    if (auto it = v.find("id"); it != v.end()) {
        if (auto id = as_u64(*it)) {
            SidecarReply r;
            r.id = *id;
            auto ok = v.find("ok");
            // Only a literal true counts as success. {"id":3,"ok":true} gives a null result, while
            // {"id":3} gives the general error text.
            if (ok != v.end() && ok->is_boolean() && ok->get<bool>()) {
                auto res = v.find("result");
                r.result = res != v.end() ? *res : OJson(nullptr);
            } else {
                auto err = v.find("error");
                r.result = fail(err != v.end() && err->is_string() ? err->get<std::string>()
                                                                     : "the orchestrator failed");
            }
            return r;
        }
    }
    auto ev = v.find("event");
    if (ev == v.end() || !ev->is_string()) return SidecarIgnored{};
    const std::string& name = ev->get_ref<const std::string&>();
    if (name == "ready") return SidecarReady{};
    if (name == "orch") return SidecarEvent{v};
    if (name == "host") {
        auto call = v.find("call");
        auto method = v.find("method");
        if (call == v.end() || method == v.end() || !method->is_string()) return SidecarIgnored{};
        auto n = as_u64(*call);
        if (!n) return SidecarIgnored{};
        auto params = v.find("params");
        // Missing parameters become null, which host_call then refuses with an ordinary error
        // reply.
        return SidecarHostCall{*n, method->get<std::string>(), params != v.end() ? *params : OJson(nullptr)};
    }
    return SidecarIgnored{};
}

// The answer to a host call, ended by the newline that marks a complete message. Call 5 with the
// result true carries reply 5, ok true and result true.
std::string host_reply_line(std::uint64_t call, const Result<OJson>& result) {
    Json line = Json::object();
    line["reply"] = call;
    if (result) {
        line["ok"] = true;
        line["result"] = to_generic(*result);
    } else {
        line["ok"] = false;
        line["error"] = result.error();
    }
    return dump_compact(line) + "\n";
}

// Both parameters are checked for presence and type before the host is asked. A host without an
// approve function yields false as a valid result, not an error.
Result<OJson> host_call(const SidecarHost& host, const std::string& method, const OJson& params) {
    if (method != "terminalApprove") return fail(method + " is not a host call");
    const OJson* id = params.is_object() && params.contains("requestId") ? &params["requestId"] : nullptr;
    if (!id || !id->is_string()) return fail("requestId is missing");
    // Only reached when params is an object, since otherwise id is null and the function has
    // returned.
    const OJson* allow = params.contains("allow") ? &params["allow"] : nullptr;
    if (!allow || !allow->is_boolean()) return fail("allow is missing");
    bool done = host.approve ? host.approve(id->get<std::string>(), allow->get<bool>()) : false;
    return OJson(done);
}

// Exit code 3 reads "exit status: 3"; signal 9 reads "signal: 9 (SIGKILL)". A number without a
// known abbreviation is shown alone.
std::string exit_status_text(bool exited, int code, int signal) {
    if (exited) return "exit status: " + std::to_string(code);
    std::string text = "signal: " + std::to_string(signal);
    if (const char* abbrev = ::sigabbrev_np(signal)) text += " (SIG" + std::string(abbrev) + ")";
    return text;
}

namespace {

// Reads until the stream closes, so that the process cannot block on a full error pipe.
void read_errors(int fd) {
    LineReader rd(fd);
    while (auto line = rd.next()) {
        std::string text = "[orch] " + utf8_lossy(*line) + "\n";
        std::fwrite(text.data(), 1, text.size(), stderr);
    }
    ::close(fd);
}

// Runs for the life of one process and owns its child object, so the process is reaped here and
// nowhere else once this thread runs.
void read_output(std::shared_ptr<Sidecar::Inner> inner, std::shared_ptr<EventSink> events, proc::Child child,
                 int fd, std::uint64_t gen) {
    LineReader rd(fd);
    while (auto raw = rd.next()) {
        // Bytes that are not UTF-8 are replaced, never taken for the end of the stream.
        auto parsed = parse_line(utf8_lossy(*raw));
        if (auto* r = std::get_if<SidecarReply>(&parsed)) {
            std::shared_ptr<Slot> slot;
            {
                std::lock_guard lk(inner->mu);
                auto it = inner->pending.find(r->id);
                if (it != inner->pending.end()) {
                    slot = it->second;
                    // Erased before the promise is fulfilled: a second reply with the same id
                    // finds nothing, where setting a promise twice would throw.
                    inner->pending.erase(it);
                }
            }
            if (slot) slot->set_value(std::move(r->result));
        } else if (auto* e = std::get_if<SidecarEvent>(&parsed)) {
            if (events) events->emit("orch-event", e->object);
        } else if (std::holds_alternative<SidecarReady>(parsed)) {
            if (events) events->emit("orch-ready", OJson(nullptr));
        } else if (auto* h = std::get_if<SidecarHostCall>(&parsed)) {
            // The host is asked on this thread without the lock. Senders can go on writing
            // meanwhile, but further output is read only after the host has answered.
            std::string reply = host_reply_line(h->call, host_call(inner->host, h->method, h->params));
            std::lock_guard lk(inner->mu);
            // The lock keeps this line from mixing with a request that send is writing.
            if (inner->stdin && inner->stdin->first == gen) (void)write_all(inner->stdin->second, reply);
        }
    }
    ::close(fd);
    // The output has ended: give the sidecar a moment to exit by itself, then stop it, so that
    // a sidecar that closed its output cannot keep calls waiting.
    std::string status;
    // Polls every 10 ms for up to one second before the kill; the wait after it collects the exit
    // status for the message.
    auto deadline = std::chrono::steady_clock::now() + 1s;
    for (;;) {
        auto st = child.try_wait();
        if (!st) {
            status = st.error();
            break;
        }
        if (*st) {
            status = exit_status_text((*st)->exited, (*st)->code, (*st)->signal);
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            child.signal(SIGKILL);
            auto w = child.wait();
            status = w ? exit_status_text(w->exited, w->code, w->signal) : w.error();
            break;
        }
        std::this_thread::sleep_for(10ms);
    }
    inner->fail_pending(gen, "the orchestrator stopped (" + status + ")");
}

}  // namespace

Sidecar::Sidecar(SidecarHost host) : inner_(std::make_shared<Inner>()) { inner_->host = std::move(host); }

Sidecar::~Sidecar() = default;

// The lock is held throughout, so callers arriving together start one process and their lines stay
// whole. `events` is used only by the call that starts the process, whose reader keeps that sink
// until the output ends.
Result<std::shared_future<Result<OJson>>> Sidecar::send(const std::shared_ptr<EventSink>& events,
                                                        const std::string& method, const Json& params) {
    auto inner = inner_;
    std::unique_lock lk(inner->mu);
    if (!inner->stdin) {
        // The variable wins over the program beside the executable.
        auto program = env_nonempty("TOVRIN_ORCH_BIN");
        if (!program)
            if (auto beside = orch_program()) program = beside->string();
        if (!program) return fail("The orchestrator is missing from this copy of Tovrin. Download the app again.");
        proc::Command cmd = child_command(*program, {});
        without_host_session(cmd);
        if (auto claude = agents::resolve(model::AgentKind::claude)) cmd.env.set("CLAUDE_BIN", claude->string());
        cmd.own_group = true;
        cmd.track = true;
        proc::SpawnOptions so{proc::Stdio::Pipe, proc::Stdio::Pipe, proc::Stdio::Pipe};
        auto spawned = proc::Child::spawn(cmd, so);
        if (!spawned) return fail("could not start the orchestrator: " + spawned.error());
        proc::Child child = std::move(spawned).value();
        // Tells this process's input from a later one's, so a reader acts only on its own.
        const std::uint64_t gen = ++inner->generation;
        int in = child.release_in(), out = child.release_out(), err = child.release_err();
        inner->stdin = std::make_pair(gen, in);
        try {
            std::thread(read_errors, err).detach();
            std::thread(read_output, inner, events, std::move(child), out, gen).detach();
        } catch (const std::system_error& e) {
            // Without its readers the sidecar cannot be spoken to: `child` (still here when the
            // second thread did not start) is killed on leaving; its input is dropped.
            ::close(in);
            inner->stdin.reset();
            return fail("could not start the orchestrator: " + std::string(e.what()));
        }
    }

    auto slot = std::make_shared<Slot>();
    std::shared_future<Result<OJson>> reply = slot->get_future().share();
    const std::uint64_t id = ++inner->next_id;
    Json request = Json::object();
    request["id"] = id;
    request["method"] = method;
    request["params"] = params;
    if (!inner->stdin) return fail("the orchestrator is not running");
    // A request that could not be written is never filed, so no promise is left waiting for it.
    if (int err = write_all(inner->stdin->second, dump_compact(request) + "\n"))
        return fail("could not reach the orchestrator: " + errno_text(err));
    // Filing after the write is still in time: the reader needs the same lock to look up the id,
    // so even an immediate reply waits until the entry exists.
    inner->pending.emplace(id, std::move(slot));
    return reply;
}

// Blocks until the reply arrives or the process has stopped; there is no time limit here.
Result<OJson> Sidecar::call(const std::shared_ptr<EventSink>& events, const std::string& method,
                            const Json& params) {
    if (!is_method(method)) return fail(method + " is not an orchestrator method");
    if (serves_inbox(method) && params.is_object()) {
        auto root = params.find("root");
        if (root != params.end() && root->is_string() && project_root(root->get<std::string>())) {
            const std::string text = root->get<std::string>();
            bool fresh;
            {
                std::lock_guard lk(inner_->mu);
                // insert reports true only for a text not seen before, so the host serves it once.
                // It is called after the lock is released.
                fresh = inner_->served.insert(text).second;
            }
            if (fresh && inner_->host.serve) inner_->host.serve(text);
        }
    }
    TRY(auto reply, send(events, method, params));
    try {
        return reply.get();
    } catch (const std::future_error&) {
        return fail("the orchestrator stopped");
    }
}

}  // namespace tovrin::runs
