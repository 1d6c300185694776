// The built-in command policy: rules that recognise destructive or sensitive commands, each
// with a short reason shown to the person. Patterns are compiled once, case-insensitively,
// and searched anywhere in the text, in time linear in its length.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace re2 {
class RE2;
}

namespace tovrin::terminal {

struct Rule {
    std::string id;
    std::string reason;
    std::shared_ptr<const re2::RE2> pattern;
};

// The compiled policy, shared and read-only. The first call compiles it; a faulty document
// throws std::logic_error with its message, on this call and every later one.
const std::vector<Rule>& rules();

// The reasons of every rule whose pattern occurs in `text`, in document order.
std::vector<std::string> assess(std::string_view text);

// Compiles a policy document (the built-in one is compiled by rules()).
std::vector<Rule> compile_policy(std::string_view document);

}  // namespace tovrin::terminal
