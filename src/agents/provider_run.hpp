// What the active provider preset of an agent adds to one run: environment changes, extra
// Codex arguments, the saved secrets to hide in the run's output, and the local model's name.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "agents/keychain.hpp"
#include "agents/kind.hpp"
#include "agents/providers.hpp"
#include "agents/scrub.hpp"
#include "core/process.hpp"
#include "core/result.hpp"

namespace tovrin::agents {

// A variable to set (a value, possibly empty) or to remove (nothing).
using EnvChange = std::pair<std::string, std::optional<std::string>>;

struct RunProvider {
    std::vector<EnvChange> env;
    std::vector<std::string> args;     // appended to a Codex turn's arguments
    std::vector<std::string> secrets;  // saved secret values, hidden in the run's output
    std::optional<std::string> model;  // the local preset's model

    // One output line with the secrets and every key shape hidden.
    std::string scrub(std::string_view line) const { return scrub_line(line, secrets); }
    // A scrubber for one output stream of the run (keys split across lines hidden too).
    Scrubber scrubber() const { return Scrubber(secrets); }
    // Applies `env` to a child's environment, in order.
    void apply(proc::Env& child_env) const;
};

// The outside services' API bases the presets point agents at.
struct ProviderBases {
    std::string openrouter = "https://openrouter.ai/api";
    std::string vercel = "https://ai-gateway.vercel.sh/claude-code";
    std::string openai = "https://api.openai.com/v1";
};

EnvChange set(std::string name, std::string value);
// "-c" before each override.
std::vector<std::string> codex_overrides(const std::vector<std::string>& overrides);
// Pins Claude Code's four model slots to one model.
std::vector<EnvChange> model_slots(const std::string& model);
// The non-empty saved values of the secret fields, in field order.
std::vector<std::string> secrets_of(const std::vector<Field>& fields, const FieldMap& saved);

// The agent's active preset as a run's additions; nothing on the agent's own sign-in (and
// always for gemini). A keychain failure stops the run only while the marker says a provider
// is in use; otherwise the run goes on without one.
Result<std::optional<RunProvider>> run_provider(AgentKind kind);
Result<std::optional<RunProvider>> run_provider_in(AgentKind kind, Vault& vault,
                                                   const std::optional<std::filesystem::path>& marker,
                                                   const ProviderBases& bases = {});

}  // namespace tovrin::agents
