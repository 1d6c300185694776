/*
 * Turns Codex's model cache into a list of models with their effort levels. The file is found and
 * parsed by codex_models, its usable entries are picked by models_from_cache, and each level word
 * is translated by effort_from. A bad entry or level is skipped alone, while a bad document gives
 * an empty list.
 */
#include "agents/codex_models.hpp"

#include <filesystem>

#include "core/env.hpp"
#include "core/storage.hpp"
#include "core/text.hpp"

namespace tovrin::agents {

std::optional<model::Effort> effort_from(std::string_view word) {
    using model::Effort;
    for (Effort e : {Effort::low, Effort::medium, Effort::high, Effort::xhigh, Effort::max})
        if (model::enum_name(e) == word) return e;
    return std::nullopt;
}

std::vector<CodexModel> models_from_cache(const Json& doc) {
    std::vector<CodexModel> out;
    if (!doc.is_object()) return out;
    auto models = doc.find("models");
    if (models == doc.end() || !models->is_array()) return out;
    for (const auto& e : *models) {
        if (!e.is_object()) continue;
        auto vis = e.find("visibility");
        // An entry without a visibility is left out, just like one with a value other than "list".
        if (vis == e.end() || !vis->is_string() || vis->get_ref<const std::string&>() != "list") continue;
        auto slug = e.find("slug");
        if (slug == e.end() || !slug->is_string()) continue;
        CodexModel m;
        m.slug = slug->get<std::string>();
        auto name = e.find("display_name");
        // The slug serves as the label when display_name is missing or not a string.
        m.label = name != e.end() && name->is_string() ? name->get<std::string>() : m.slug;
        auto levels = e.find("supported_reasoning_levels");
        if (levels != e.end() && levels->is_array()) {
            for (const auto& l : *levels) {
                // A level may be an object such as {"effort": "high"} or the bare word "high";
                // both add Effort::high. A model with no usable level stays in the list with empty
                // efforts.
                const Json* word = nullptr;
                if (l.is_object()) {
                    auto it = l.find("effort");
                    if (it != l.end() && it->is_string()) word = &*it;
                } else if (l.is_string()) {
                    word = &l;
                }
                if (!word) continue;
                if (auto eff = effort_from(word->get_ref<const std::string&>())) m.efforts.push_back(*eff);
            }
        }
        out.push_back(std::move(m));
    }
    return out;
}

std::vector<CodexModel> codex_models() {
    std::filesystem::path dir;
    if (auto h = env_nonempty("CODEX_HOME")) {
        dir = *h;
    } else if (auto home = home_dir()) {
        dir = std::filesystem::path(*home) / ".codex";
    } else {
        return {};
    }
    auto text = read_file(dir / "models_cache.json");
    if (!text) return {};
    auto doc = parse_json(*text);
    if (!doc) return {};
    return models_from_cache(*doc);
}

}  // namespace tovrin::agents
