// The runs subsystem as one object the application owns: its settings (agent setup, timers,
// kit) fixed at construction, and the Claude Code and Codex runs it started. `start`, `send`
// and `stop` are the commands `run`, `send_run` and `stop_run`: they check what every run needs
// (its id, its first prompt, the values that go on the agent's command line, the provider and
// whether the agent can start at all) and hand the run to the Claude Code or the Codex runner.
#pragma once

#include <memory>
#include <string>

#include "core/events.hpp"
#include "core/result.hpp"
#include "model/run.hpp"
#include "runs/codex.hpp"
#include "runs/runner.hpp"
#include "runs/setup.hpp"

namespace tovrin::runs {

class Runs {
public:
    // Empty members of the settings' setup are the agents module's.
    explicit Runs(Settings settings = {});
    Runs(const Runs&) = delete;
    Runs& operator=(const Runs&) = delete;

    const Settings& settings() const { return *settings_; }

    // Starts a run; answers once the first message is on its way.
    Status start(const model::RunRequest& req, const std::string& run_id, ChannelPtr channel);
    // A follow-up turn of the run under the id.
    Status send(const std::string& run_id, const model::TurnInput& turn);
    // Stops the run under the id; nothing when no run has it.
    Status stop(const std::string& run_id);

    ClaudeRuns& claude() { return claude_; }
    CodexRuns& codex() { return codex_; }

private:
    std::shared_ptr<const Settings> settings_;
    ClaudeRuns claude_;
    CodexRuns codex_;
};

}  // namespace tovrin::runs
