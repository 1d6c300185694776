#include "runs/runs.hpp"

#include "core/text.hpp"
#include "runs/codex.hpp"
#include "runs/run_line.hpp"
#include "runs/runner.hpp"
#include "runs/setup.hpp"

namespace tovrin::runs {

Status start_run(const model::RunRequest& req, const std::string& run_id, ChannelPtr channel) {
    TRY_VOID(validate_run_id(run_id));
    if (trim(req.prompt).empty()) return fail("the first prompt is empty");
    TRY_VOID(option_value("model name", req.model));
    TRY_VOID(option_value("session id", req.resume));
    const Setup su = setup();
    TRY(auto provider, su.provider(req.agent));
    if (auto blocked = su.start_blocker(req.agent, provider.has_value())) return fail(*blocked);
    if (req.agent == model::AgentKind::codex) return codex::start(req, run_id, std::move(provider), std::move(channel));
    return runner::start(req, run_id, std::move(provider), std::move(channel));
}

Status send_run(const std::string& run_id, const model::TurnInput& turn) {
    TRY_VOID(validate_run_id(run_id));
    if (codex::owns(run_id)) return codex::send(run_id, turn);
    return runner::send(run_id, turn);
}

Status stop_run(const std::string& run_id) {
    TRY_VOID(validate_run_id(run_id));
    if (codex::owns(run_id)) return codex::stop(run_id);
    return runner::stop(run_id);
}

}  // namespace tovrin::runs
