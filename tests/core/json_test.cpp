// The nesting limit every JSON reader applies.
#include "core/json.hpp"

#include <gtest/gtest.h>

namespace tovrin {
namespace {

// Repeats the opening text depth times, then inner, then the closing text as often: nested(2)
// gives "[[1]]". The default inner value keeps the result valid JSON.
std::string nested(std::size_t depth, const std::string& open = "[", const std::string& close = "]",
                   const std::string& inner = "1") {
    std::string s;
    for (std::size_t i = 0; i < depth; ++i) s += open;
    s += inner;
    for (std::size_t i = 0; i < depth; ++i) s += close;
    return s;
}

TEST(JsonDepth, TextDeeperThanTheLimitIsRefusedBeforeParsing) {
    // The limit is spelled out here while the cases use kMaxJsonDepth, so changing the constant
    // means changing this text too.
    const std::string refused = "JSON nested deeper than 256 levels";
    // NotJson marks text that passes the depth check but fails in the parser, so its error must be
    // a different one.
    enum Want { Parses, TooDeep, NotJson };
    // Depth counts brackets open at the same time: 200 array-object pairs make 400 levels, while
    // the wide case reaches 1 + 255 = 256 and parses. In the escaped backslash case the string
    // ends early, so the outer array plus 256 more makes 257.
    struct Case {
        std::string what, text;
        Want want;
    } cases[] = {
        {"arrays at the limit", nested(kMaxJsonDepth), Parses},
        {"arrays one past the limit", nested(kMaxJsonDepth + 1), TooDeep},
        {"objects at the limit", nested(kMaxJsonDepth, "{\"a\":", "}"), Parses},
        {"objects one past the limit", nested(kMaxJsonDepth + 1, "{\"a\":", "}"), TooDeep},
        {"arrays and objects mixed, past the limit", nested(200, "[{\"k\":", "}]"), TooDeep},
        {"a hundred thousand opened and never closed", std::string(100000, '['), TooDeep},
        {"brackets inside strings do not count", "[\"" + std::string(5000, '[') + "\"]", Parses},
        {"an escaped quote keeps the string open", "[\"\\\"" + std::string(5000, '{') + "\"]", Parses},
        {"an escaped backslash ends the string at the next quote", "[\"\\\\\"," + nested(kMaxJsonDepth) + "]", TooDeep},
        {"closing brackets bring the depth down", nested(kMaxJsonDepth) + "," + nested(kMaxJsonDepth), NotJson},
        {"wide but shallow", "[" + nested(kMaxJsonDepth - 1) + "," + nested(kMaxJsonDepth - 1) + "]", Parses},
    };
    for (const auto& c : cases) {
        auto generic = parse_json(c.text);
        auto ordered = parse_ojson(c.text);
        // The depth check alone accepts NotJson text, since it judges nesting and not grammar.
        EXPECT_EQ(bool(check_json_depth(c.text)), c.want != TooDeep) << c.what;
        EXPECT_EQ(bool(generic), c.want == Parses) << c.what << ": " << (generic ? "" : generic.error());
        EXPECT_EQ(bool(ordered), c.want == Parses) << c.what;
        if (c.want == TooDeep) {
            EXPECT_EQ(generic.error(), refused) << c.what;
            EXPECT_EQ(ordered.error(), refused) << c.what;
        }
        if (c.want == NotJson) EXPECT_NE(generic.error(), refused) << c.what;
    }
}

}  // namespace
}  // namespace tovrin
