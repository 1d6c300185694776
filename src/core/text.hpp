// Small text helpers shared by every subsystem.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovrin {

// The text quoted and escaped as a string literal, as messages show identifiers:
// "a\"b", tab/CR/LF/NUL as \t \r \n \0, other control characters as \u{hex}.
std::string quote_debug(std::string_view s);

// Bytes as UTF-8 text; every maximal invalid sequence becomes U+FFFD.
std::string utf8_lossy(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);

// Seconds in the shortest form that reads back exactly: 60 -> "60", 1.5 -> "1.5".
std::string format_seconds(double seconds);

std::string_view trim(std::string_view s);
// Byte length of the Unicode White_Space character that starts at `pos` of UTF-8 text; 0 when
// none does.
std::size_t unicode_space_at(std::string_view s, std::size_t pos);
// Trims Unicode White_Space (not only ASCII) from both ends of UTF-8 text.
std::string_view trim_unicode(std::string_view s);
// The number of characters (Unicode scalar values) of valid UTF-8 text.
std::size_t utf8_length(std::string_view s);
// The last `n` characters of valid UTF-8 text (all of it when shorter).
std::string_view utf8_last(std::string_view s, std::size_t n);
std::string to_lower_ascii(std::string_view s);
bool starts_with(std::string_view s, std::string_view prefix);
bool ends_with(std::string_view s, std::string_view suffix);
std::vector<std::string> split(std::string_view s, char sep);
std::string join(const std::vector<std::string>& parts, std::string_view sep);

// A whole number greater than 0 written as digits with an optional leading "+".
std::optional<std::uint64_t> parse_positive(std::string_view s);

// Base64 in the standard alphabet with "=" padding, and the URL-safe alphabet without.
// Decoding is strict: any character outside the alphabet, wrong padding or stray bits fail.
std::string base64_encode(std::string_view bytes);
std::optional<std::string> base64_decode(std::string_view text);
std::string base64url_encode(std::string_view bytes);
std::optional<std::string> base64url_decode(std::string_view text);

// Milliseconds since the epoch as ISO 8601 UTC with three fraction digits: 1970-01-01T00:00:00.000Z.
std::string iso_from_ms(std::int64_t ms);
std::int64_t now_ms();

// Environment: the value of a variable; `env_nonempty` counts it only when set and not empty.
std::optional<std::string> env_get(const char* name);
std::optional<std::string> env_nonempty(const char* name);
// The person's home folder: HOME, or USERPROFILE when HOME is not set.
std::optional<std::string> home_dir();

// The system's text for an errno value ("No such file or directory").
std::string errno_text(int err);

// UTF-8 text as Unicode scalar values (each maximal invalid sequence as U+FFFD), and back.
std::u32string utf8_decode(std::string_view bytes);
std::string utf8_encode(std::u32string_view text);
// Unicode's White_Space property.
bool is_unicode_whitespace(char32_t c);
// The length (0 to 3) of an unfinished UTF-8 sequence at the end of `bytes` that further
// bytes could still complete.
std::size_t utf8_unfinished_tail(std::string_view bytes);

}  // namespace tovrin
