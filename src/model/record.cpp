/*
 * Builds the error wording for failed record and enumeration reads; `unknown_variant` appends the
 * list made by `expected_names`.
 */
#include "model/record.hpp"

namespace tovrin::model {

std::string expected_names(const std::string_view* names, std::size_t count) {
    auto tick = [](std::string_view s) { return "`" + std::string(s) + "`"; };
    // An empty table has to return before `names[0]` is read.
    if (count == 0) return "there are no variants";
    if (count == 1) return "expected " + tick(names[0]);
    if (count == 2) return "expected " + tick(names[0]) + " or " + tick(names[1]);
    std::string out = "expected one of ";
    for (std::size_t i = 0; i < count; ++i) {
        if (i) out += ", ";
        out += tick(names[i]);
    }
    return out;
}

// For "done" read as a NodeStatus this gives: unknown variant `done`, expected one of `drafting`,
// `ready`, `error`.
Error unknown_variant(std::string_view got, const std::string_view* names, std::size_t count) {
    return fail("unknown variant `" + std::string(got) + "`, " + expected_names(names, count));
}

Error missing_field(std::string_view key) {
    return fail("missing field `" + std::string(key) + "`");
}

}  // namespace tovrin::model
