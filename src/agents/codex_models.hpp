// The models Codex offers, read from Codex's own model cache (`models_cache.json` in the Codex
// folder). Read afresh on every call; nothing is remembered.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "model/run.hpp"

namespace tovrin::agents {

struct CodexModel {
    std::string slug;
    std::string label;
    // Reasoning levels the model supports, in file order (words other than "low", "medium",
    // "high", "xhigh" and "max" are dropped).
    std::vector<model::Effort> efforts;
};

// "low", "medium", "high", "xhigh", "max" exactly: that effort; anything else: nothing.
std::optional<model::Effort> effort_from(std::string_view word);

// The listed models of a parsed cache document, in file order.
std::vector<CodexModel> models_from_cache(const Json& doc);

// $CODEX_HOME (when set and not empty), else ~/.codex, then models_cache.json in it; an empty
// list when anything is missing, unreadable or not of the expected shape.
std::vector<CodexModel> codex_models();

}  // namespace tovrin::agents
