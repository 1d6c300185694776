// Claude Code runs: one long-lived `claude` in streaming JSON mode per run, in its own process
// group, fed user messages on its standard input. A forwarder thread sends every output line
// (keys hidden when the run uses a provider) to the run's channel, ends turns, runs the design
// check and up to two fix turns, relaunches the agent with --resume when a follow-up asks for
// another model or effort, and ends the stream with one "tovrin.exit" line. The commands
// `run`, `send_run` and `stop_run` serve Codex runs too, through the Codex runner.
#pragma once

#include <filesystem>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/provider_run.hpp"
#include "agents/scrub.hpp"
#include "core/events.hpp"
#include "core/result.hpp"
#include "model/run.hpp"
#include "runs/check.hpp"

namespace tovrin::runs {

namespace fs = std::filesystem;

// 1 to 64 ASCII letters, digits and hyphens; else "not a valid run id: <quoted id>".
Status validate_run_id(std::string_view id);

// A value that the agent's command line takes after an option (a model name, a session or
// thread id) and that must not be read as an option itself.
Status option_value(std::string_view what, const std::optional<std::string>& value);

// {"type":"user","message":{"role":"user","content":[{"type":"text","text":...}]}} and "\n".
std::string user_message_line(std::string_view text);

// The text of a follow-up turn: its text, the references it adds and its flow line.
std::string turn_text(const model::TurnInput& turn);

// The closing "tovrin.exit" line of a run: the last 20 lines of `stderr_text`.
std::string exit_line(std::optional<int> code, bool ok, std::string_view stderr_text);

// A "tovrin.check" line; `outcome` only for "done" lines.
std::string check_line(const std::string& id, std::string_view state,
                       const std::optional<CheckOutcome>* outcome = nullptr);

// A child's standard error read whole (as UTF-8, invalid bytes replaced) on a thread of its
// own; `fd` is closed at its end.
std::future<std::string> read_errors(int fd);

// The words Claude Code and Codex take for an effort ("ultracode" runs at "max").
std::string_view effort_word(model::Effort e);

// What the start-up watchdog adds to the exit line of a run it killed.
inline constexpr std::string_view kStartupMessage =
    "Claude Code did not start: it printed nothing for 90 seconds, so Tovrin stopped it. Send the message "
    "again. If it happens again, open Terminal and run `claude` once to see what it is waiting for.";

// Hides provider keys in one output stream of a run: every line through the provider's line
// scrubber, and the text deltas of streamed messages through one stream scrubber per content
// block, so a key split across two delta lines is hidden too. Without a provider lines pass
// unchanged.
class OutputScrub {
public:
    explicit OutputScrub(const std::optional<agents::RunProvider>& provider);
    std::string pass(std::string line);

private:
    const agents::RunProvider* provider_;
    std::map<long long, agents::Scrubber> blocks_;
};

namespace runner {

// Claude Code's arguments for a request (program excluded).
std::vector<std::string> claude_args(const model::RunRequest& req, const std::string& root);

// Starts a run (Codex requests go to the Codex runner); answers once the first message is
// written.
Status start(const model::RunRequest& req, const std::string& run_id, ChannelPtr channel);

// A follow-up turn: written now, held during the design check, or queued for a relaunch.
Status send(const std::string& run_id, const model::TurnInput& turn);

// Closes the agent's input, then TERM and KILL to its group a step and two steps later.
Status stop(const std::string& run_id);

// Whether a Claude run is registered under the id.
bool running(const std::string& run_id);

}  // namespace runner

}  // namespace tovrin::runs
