// What both agent runners share: run ids and option values checked before they reach a command
// line, the lines a run's channel carries besides the agent's own ("tovrin.exit",
// "tovrin.check"), the agent's standard error read whole, and the hiding of provider keys in
// its output.
#pragma once

#include <future>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "agents/provider_run.hpp"
#include "agents/scrub.hpp"
#include "core/result.hpp"
#include "model/run.hpp"
#include "runs/check.hpp"

namespace tovrin::runs {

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

// The key values a run's output must not show: the provider's saved secrets and every key the
// application knows (agents::known_secrets), with or without a provider.
std::vector<std::string> run_secrets(const std::optional<agents::RunProvider>& provider);
// Text of many lines (an exit record's standard error, a start failure) with those keys hidden.
std::string scrub_text(const std::optional<agents::RunProvider>& provider, std::string_view text);

// Hides keys in one output stream of a run: the lines through one stream scrubber (a key split
// across two lines is hidden too), and the text deltas of streamed messages through one stream
// scrubber per content block, so a key split across two delta lines is hidden as well.
// A line with nothing to hide comes out as it went in.
class OutputScrub {
public:
    explicit OutputScrub(const std::optional<agents::RunProvider>& provider);
    std::string pass(std::string line);
    // The two steps of pass(), for callers that take them on different threads (each step's
    // lines in stream order): the text deltas of stream events, then the whole line. Each is
    // false when the line stays as it is, true when `out` now holds it.
    bool deltas(std::string_view line, std::string& out);
    bool whole(std::string_view line, std::string& out);

private:
    agents::Scrubber& block(long long index);
    // A text delta of the usual shape read without the parser; false for any other line.
    bool delta_fast(std::string_view line, std::string& out, bool& changed);

    // The two steps may run on two threads: each one's state starts a cache line of its own, so
    // that neither slows the other by writing next to what it reads.
    std::shared_ptr<const agents::ScrubKeys> keys_;
    alignas(64) agents::Scrubber lines_;
    alignas(64) std::map<long long, agents::Scrubber> blocks_;
    std::string decoded_;
};

}  // namespace tovrin::runs
