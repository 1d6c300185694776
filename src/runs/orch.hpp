// The orchestrator sidecar: the program `tovrin-orch` beside the application, started on first
// use and spoken to in JSON lines over its standard input and output. Requests carry ids and
// are matched to their replies; its events go to the interface; its calls back into the
// application (only "terminalApprove") are answered through the terminal host; it starts
// afresh on the next call after it ends.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/events.hpp"
#include "core/json.hpp"
#include "core/result.hpp"

namespace tovrin::runs {

namespace fs = std::filesystem;

// "tovrin-orch" in the folder of the running executable, when it is a regular file.
std::optional<fs::path> orch_program();
// The same beside a given executable path.
std::optional<fs::path> orch_program_beside(const fs::path& exe);

// What the sidecar's calls reach in the terminal host, wired at start-up.
struct SidecarHost {
    // Resolves an open terminal approval once; false when the host refused (none open).
    std::function<bool(const std::string& request_id, bool allow)> approve;
    // Starts serving a project's terminal inbox.
    std::function<void(const std::string& root)> serve;
};

// One line of the sidecar's output, as read.
struct SidecarReply {
    std::uint64_t id = 0;
    Result<OJson> result = OJson(nullptr);
};
struct SidecarEvent {
    OJson object;
};
struct SidecarReady {};
struct SidecarHostCall {
    std::uint64_t call = 0;
    std::string method;
    OJson params;
};
struct SidecarIgnored {};
using SidecarLine = std::variant<SidecarReply, SidecarEvent, SidecarReady, SidecarHostCall, SidecarIgnored>;

SidecarLine parse_line(std::string_view line);

// The answer line to a host call, "\n" included.
std::string host_reply_line(std::uint64_t call, const Result<OJson>& result);

// The result of a host call.
Result<OJson> host_call(const SidecarHost& host, const std::string& method, const OJson& params);

// "exit status: 1", "signal: 9 (SIGKILL)".
std::string exit_status_text(bool exited, int code, int signal);

// Managed application state: the one sidecar of the application.
class Sidecar {
public:
    explicit Sidecar(SidecarHost host = {});
    ~Sidecar();
    Sidecar(const Sidecar&) = delete;
    Sidecar& operator=(const Sidecar&) = delete;

    // Starts the sidecar when none runs and writes one request; the future gives the reply.
    Result<std::shared_future<Result<OJson>>> send(const std::shared_ptr<EventSink>& events,
                                                   const std::string& method, const Json& params);

    // The command `orch_call`: checks the method, serves the project's terminal inbox once per
    // root, sends, and waits for the reply.
    Result<OJson> call(const std::shared_ptr<EventSink>& events, const std::string& method,
                       const Json& params);

    struct Inner;

private:
    std::shared_ptr<Inner> inner_;
};

}  // namespace tovrin::runs
