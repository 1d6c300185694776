// The run commands' entry: `run`, `send_run` and `stop_run` check what every run needs (its id,
// its first prompt, the values that go on the agent's command line, the provider and whether
// the agent can start at all) and hand the run to the Claude Code or the Codex runner.
#pragma once

#include <string>

#include "core/events.hpp"
#include "core/result.hpp"
#include "model/run.hpp"

namespace tovrin::runs {

// Starts a run; answers once the first message is on its way.
Status start_run(const model::RunRequest& req, const std::string& run_id, ChannelPtr channel);
// A follow-up turn of the run under the id.
Status send_run(const std::string& run_id, const model::TurnInput& turn);
// Stops the run under the id; nothing when no run has it.
Status stop_run(const std::string& run_id);

}  // namespace tovrin::runs
