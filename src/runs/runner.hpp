// Claude Code runs: one long-lived `claude` in streaming JSON mode per run, in its own process
// group, fed user messages on its standard input. A forwarder thread sends every output line
// (keys hidden when the run uses a provider) to the run's channel, ends turns, runs the design
// check and up to two fix turns, relaunches the agent with --resume when a follow-up asks for
// another model or effort, and ends the stream with one "tovrin.exit" line.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/provider_run.hpp"
#include "core/events.hpp"
#include "core/result.hpp"
#include "model/run.hpp"
#include "runs/run_line.hpp"
#include "runs/setup.hpp"

namespace tovrin::runs {

namespace fs = std::filesystem;

// What the start-up watchdog adds to the exit line of a run it killed.
inline constexpr std::string_view kStartupMessage =
    "Claude Code did not start: it printed nothing for 90 seconds, so Tovrin stopped it. Send the message "
    "again. If it happens again, open Terminal and run `claude` once to see what it is waiting for.";

namespace runner {

// Claude Code's arguments for a request (program excluded).
std::vector<std::string> claude_args(const model::RunRequest& req, const std::string& root, const Settings& settings);

}  // namespace runner

// The Claude Code runs of one runs object, by run id. Each run's threads hold what they use,
// so a run outlives this object until its exit line is sent.
class ClaudeRuns {
public:
    explicit ClaudeRuns(std::shared_ptr<const Settings> settings);

    // Starts a run whose request, id and provider were checked (see runs/runs.hpp); answers
    // once the first message is written.
    Status start(const model::RunRequest& req, const std::string& run_id, std::optional<agents::RunProvider> provider,
                 ChannelPtr channel);

    // A follow-up turn (a valid run id): written now, held during the design check, or queued
    // for a relaunch.
    Status send(const std::string& run_id, const model::TurnInput& turn);

    // Closes the agent's input, then TERM and KILL to its group a step and two steps later.
    Status stop(const std::string& run_id);

    // Whether a Claude run is registered under the id.
    bool running(const std::string& run_id) const;

    struct Inner;

private:
    std::shared_ptr<Inner> inner_;
};

}  // namespace tovrin::runs
