/*
 * Checks what a command carries, then routes it to one of two runners that share one constant
 * settings object. A start goes by the request's agent kind. Later turns and stops bring only an
 * id, so the Codex runner is asked first and an id it does not own goes to the Claude runner.
 */
#include "runs/runs.hpp"

#include "core/text.hpp"
#include "runs/run_line.hpp"

namespace tovrin::runs {

Runs::Runs(Settings settings)
    : settings_(std::make_shared<const Settings>(completed(std::move(settings)))),
      claude_(settings_),
      codex_(settings_) {}

Status Runs::start(const model::RunRequest& req, const std::string& run_id, ChannelPtr channel) {
    TRY_VOID(validate_run_id(run_id));
    if (trim(req.prompt).empty()) return fail("the first prompt is empty");
    TRY_VOID(option_value("model name", req.model));
    TRY_VOID(option_value("session id", req.resume));
    const Setup& su = settings_->setup;
    TRY(auto provider, su.provider(req.agent));
    // The blocker takes into account whether a provider was found, so the lookup must come first;
    // if the lookup fails, neither runner is touched.
    if (auto blocked = su.start_blocker(req.agent, provider.has_value())) return fail(*blocked);
    if (req.agent == model::AgentKind::codex) return codex_.start(req, run_id, std::move(provider), std::move(channel));
    return claude_.start(req, run_id, std::move(provider), std::move(channel));
}

Status Runs::send(const std::string& run_id, const model::TurnInput& turn) {
    TRY_VOID(validate_run_id(run_id));
    if (codex_.owns(run_id)) return codex_.send(run_id, turn);
    return claude_.send(run_id, turn);
}

Status Runs::stop(const std::string& run_id) {
    TRY_VOID(validate_run_id(run_id));
    if (codex_.owns(run_id)) return codex_.stop(run_id);
    return claude_.stop(run_id);
}

}  // namespace tovrin::runs
