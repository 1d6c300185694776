// Codex runs: one `codex exec --json` per turn, the turn's text on standard input, one JSON
// event per output line. Turns run one after another in the thread Codex reported; a turn that
// fails, or a stop, ends the run with the same exit line as a Claude run.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agents/codex_models.hpp"
#include "agents/provider_run.hpp"
#include "core/events.hpp"
#include "core/result.hpp"
#include "model/run.hpp"
#include "runs/setup.hpp"

namespace tovrin::runs {

namespace codex {

// One model of Codex's model cache (read afresh by agents::codex_models).
using agents::CodexModel;

// The model a turn runs: the asked one unless empty or one of Claude Code's names ("sonnet",
// "haiku", "opus"), else the provider's model.
std::optional<std::string> effective_model(const std::optional<std::string>& model,
                                           const std::optional<agents::RunProvider>& provider);

// The asked effort fitted to what the model supports.
model::Effort fit_effort(model::Effort wanted, const std::optional<std::string>& model,
                         const std::vector<CodexModel>& models);

// The arguments of one turn (program excluded).
std::vector<std::string> codex_args(const std::optional<std::string>& model, const std::optional<std::string>& thread_id,
                                    std::optional<model::Effort> effort,
                                    std::optional<model::PermissionMode> permission,
                                    const std::optional<agents::RunProvider>& provider,
                                    const std::vector<RunServer>& servers, const std::vector<CodexModel>& models);

// The first message of a run: the system text, the skills note of the kit, the preamble and
// the prompt; the prompt alone when the run resumes a thread.
std::string first_turn(const model::RunRequest& req, const std::optional<fs::path>& kit);

}  // namespace codex

// The Codex runs of one runs object, by run id. Each run's threads hold what they use, so a
// run outlives this object until its exit line is sent.
class CodexRuns {
public:
    explicit CodexRuns(std::shared_ptr<const Settings> settings);

    // Checks the id, prompt and values again (this entry is also called directly), then queues
    // the first turn.
    Status start(const model::RunRequest& req, const std::string& run_id, std::optional<agents::RunProvider> provider,
                 ChannelPtr channel);
    // Whether a Codex run is registered under the id.
    bool owns(const std::string& run_id) const;
    Status send(const std::string& run_id, const model::TurnInput& turn);
    Status stop(const std::string& run_id);

    struct Inner;

private:
    std::shared_ptr<Inner> inner_;
};

}  // namespace tovrin::runs
