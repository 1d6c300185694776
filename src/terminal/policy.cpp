/*
 * Turns a JSON policy document into case-insensitive regular expressions and tests command text
 * against them. assess() gets the list from rules(), which runs compile_policy() on the built-in
 * document under a mutex and keeps the first successful result for the life of the process. A
 * malformed document or pattern ends the whole compile with an exception rather than giving a
 * shorter list.
 */
#include "terminal/policy.hpp"

#include <re2/re2.h>

#include <mutex>
#include <stdexcept>

#include "core/json.hpp"

namespace tovrin::terminal {

extern const std::string_view POLICY_DOCUMENT;

namespace {

std::string text_member(const Json& rule, const char* key) {
    if (!rule.is_object()) return {};
    auto it = rule.find(key);
    return it != rule.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

std::vector<Rule> compile_policy(std::string_view document) {
    auto doc = parse_json(document);
    if (!doc) throw std::logic_error("src/terminal/policy.json is JSON");
    auto it = doc->is_object() ? doc->find("destructive") : doc->end();
    if (!doc->is_object() || it == doc->end() || !it->is_array())
        throw std::logic_error("policy.json has a destructive list");

    RE2::Options opts;
    opts.set_case_sensitive(false);
    opts.set_log_errors(false);
    // Long inputs stay on the automaton: give it room so it does not give up and fall back.
    opts.set_max_mem(32 << 20);
    std::vector<Rule> out;
    for (const auto& element : *it) {
        std::string pattern = text_member(element, "pattern");
        auto re = std::make_shared<const RE2>(pattern, opts);
        if (!re->ok())
            throw std::logic_error("policy rule " + text_member(element, "id") +
                                   " does not compile: " + re->error());
        out.push_back({text_member(element, "id"), text_member(element, "reason"), std::move(re)});
    }
    return out;
}

const std::vector<Rule>& rules() {
    // Left allocated at exit: request threads may still assess while the process ends.
    static std::mutex mu;
    static const std::vector<Rule>* compiled = nullptr;
    std::lock_guard lk(mu);
    // compile_policy() may throw, and then the pointer stays null, so the next call compiles again
    // and throws again.
    if (!compiled) compiled = new std::vector<Rule>(compile_policy(POLICY_DOCUMENT));
    return *compiled;
}

std::vector<std::string> assess(std::string_view text) {
    std::vector<std::string> reasons;
    re2::StringPiece input(text.data(), text.size());
    // A rule adds its reason once, however often its pattern occurs, but two matching rules with
    // the same reason add it twice.
    for (const auto& rule : rules())
        if (RE2::PartialMatch(input, *rule.pattern)) reasons.push_back(rule.reason);
    return reasons;
}

}  // namespace tovrin::terminal
