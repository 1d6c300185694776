/*
 * Checks the small text helpers: both base64 alphabets, time stamps, UTF-8 repair and measuring,
 * number text, and strict conversion between JSON and C++ types. The functions are called directly
 * with fixed inputs and share no state, so the tests can run in any order. Much of the weight is
 * on what must be refused, since the decoders and parsers report bad input instead of repairing
 * it.
 */
#include <gtest/gtest.h>

#include "core/base64.hpp"
#include "core/clock.hpp"
#include "core/json.hpp"
#include "core/text.hpp"

namespace tovrin {
namespace {

TEST(Base64, StandardAndUrlSafe) {
    // The standard form is padded, the URL form is not and uses "-" and "_" for "+" and "/". The
    // bytes FB FF split into the six-bit values 62, 63 and 60, which give "+/8=" and "-_8".
    struct Case {
        std::string raw, std, url;
    } cases[] = {
        {"", "", ""},
        {"f", "Zg==", "Zg"},
        {"fo", "Zm8=", "Zm8"},
        {"foo", "Zm9v", "Zm9v"},
        {"/Users/me/proj", "L1VzZXJzL21lL3Byb2o=", "L1VzZXJzL21lL3Byb2o"},
        {"\xfb\xff", "+/8=", "-_8"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base64_encode(c.raw), c.std);
        EXPECT_EQ(base64url_encode(c.raw), c.url);
        EXPECT_EQ(base64_decode(c.std), c.raw);
        EXPECT_EQ(base64url_decode(c.url), c.raw);
    }
    // "Zh==" is refused because its last digit, 33, has bits set below the one byte it completes;
    // "Zg==" has zeros there. Padding must be complete and may stand only at the very end.
    for (std::string bad : {"Zg", "Zg=", "Zh==", "Z===", "Zm9v!", "-_8=", "Zm 9v", "====", "Zg==Zg=="})
        EXPECT_FALSE(base64_decode(bad)) << bad;
    for (std::string bad : {"Zg==", "+/8", "Z", "Zh", "a b"})
        EXPECT_FALSE(base64url_decode(bad)) << bad;
}

TEST(Text, IsoFromMs) {
    EXPECT_EQ(iso_from_ms(0), "1970-01-01T00:00:00.000Z");
    EXPECT_EQ(iso_from_ms(1700000000123), "2023-11-14T22:13:20.123Z");
    // Times before 1970 round down to the earlier second, so the milliseconds stay positive: -1 is
    // second -1 plus 999 ms.
    EXPECT_EQ(iso_from_ms(-1), "1969-12-31T23:59:59.999Z");
}

TEST(Text, Utf8LossyReplacesMaximalInvalidSubparts) {
    EXPECT_EQ(utf8_lossy("abc"), "abc");
    EXPECT_EQ(utf8_lossy("a\xffz"), "a\xEF\xBF\xBDz");
    // A truncated three-byte sequence is one replacement, then the next character.
    EXPECT_EQ(utf8_lossy("\xE2\x82z"), "\xEF\xBF\xBDz");
    // Surrogates encoded in UTF-8 are invalid byte by byte after the lead.
    EXPECT_EQ(utf8_lossy("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_TRUE(is_valid_utf8("h\xC3\xA9"));
    EXPECT_FALSE(is_valid_utf8("\xC3"));
}

TEST(Text, FormatSecondsAndPositiveNumbers) {
    EXPECT_EQ(format_seconds(60), "60");
    EXPECT_EQ(format_seconds(1.5), "1.5");
    EXPECT_EQ(format_seconds(0.015), "0.015");
    // A leading plus is accepted, but zero is not positive and gives no value.
    EXPECT_EQ(parse_positive("+15"), 15u);
    EXPECT_EQ(parse_positive("1500"), 1500u);
    for (std::string bad : {"", "0", "-5", "1.5", "12x", "+", " 5"})
        EXPECT_FALSE(parse_positive(bad)) << bad;
}

TEST(Text, UnicodeWhiteSpaceAndCharacters) {
    EXPECT_EQ(trim_unicode("\u00a0\u3000 \tkey\u2028\u0085\n"), "key");
    EXPECT_EQ(trim_unicode("\u00e9 x \u00e9"), "\u00e9 x \u00e9");
    EXPECT_EQ(trim_unicode("\u2003"), "");
    // The offset is in bytes and so is the answer: the length of the white space character
    // starting there, or 0. Offset 1 of a no-break space is inside the character, so it gives 0.
    EXPECT_EQ(unicode_space_at("a\u200ab", 1), 3u);
    EXPECT_EQ(unicode_space_at("a\u200bb", 1), 0u);  // zero-width space is not White_Space
    EXPECT_EQ(unicode_space_at("\u00a0", 0), 2u);
    EXPECT_EQ(unicode_space_at("\u00a0", 1), 0u);
    // These characters take 1, 2, 3 and 4 bytes, ten in all, but count as four.
    EXPECT_EQ(utf8_length("a\u00e9\u20ac\U0001F600"), 4u);
    EXPECT_EQ(utf8_last("abc\u00e9\u20ac", 2), "\u00e9\u20ac");
    EXPECT_EQ(utf8_last("ab", 4), "ab");
}

TEST(JsonCodec, UnsignedNumbersAreStrict) {
    struct Case {
        std::string text;
        std::string expect;  // "=N" or the message
    } cases[] = {
        {"7", "=7"},
        {"4294967295", "=4294967295"},
        {"4294967296", "invalid value: integer `4294967296`, expected u32"},
        {"-1", "invalid value: integer `-1`, expected u32"},
        {"1.5", "invalid type: floating point `1.5`, expected u32"},
        {"\"5\"", "invalid type: string \"5\", expected u32"},
        {"null", "invalid type: null, expected u32"},
    };
    for (const auto& c : cases) {
        auto r = from_json<std::uint32_t>(Json::parse(c.text));
        // An expectation starting with "=" stands for success, and the rest of it is the number;
        // anything else is the exact error message.
        if (c.expect[0] == '=')
            EXPECT_EQ(std::to_string(r.value()), c.expect.substr(1));
        else
            EXPECT_EQ(r.error(), c.expect) << c.text;
    }
    EXPECT_EQ(from_json<std::uint64_t>(Json::parse("18446744073709551615")).value(),
              18446744073709551615ull);
    EXPECT_FALSE(from_json<std::uint64_t>(Json::parse("-3")).ok());
}

TEST(JsonCodec, CompactAnswerAndContainers) {
    auto m = from_json<std::map<std::string, std::string>>(Json::parse(R"({"b":"2","a":"1"})"));
    ASSERT_TRUE(m.ok());
    EXPECT_EQ(dump_compact(to_json(*m)), R"({"a":"1","b":"2"})");
    // One element of the wrong type fails the whole list; 1 is not taken as true.
    EXPECT_EQ(from_json<std::vector<bool>>(Json::parse("[true,1]")).error(),
              "invalid type: integer `1`, expected a boolean");
    EXPECT_EQ(dump_compact(OJson("é")), "\"é\"");
    // With a repeated key the last value wins here.
    EXPECT_EQ(parse_json("{\"a\":1,\"a\":2}").value()["a"], 2);
    EXPECT_FALSE(parse_json("{").ok());
}

}  // namespace
}  // namespace tovrin
