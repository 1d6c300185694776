// UTF-8 text: validity, lossy repair, decoding to scalar values and back, Unicode White_Space.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tovrin {

// Length of the valid UTF-8 sequence at s[i] with its scalar value in `cp`, or 0 with `bad`
// set to the length of the maximal invalid subpart (at least 1).
std::size_t utf8_step(std::string_view s, std::size_t i, std::size_t& bad, char32_t& cp);

// Bytes as UTF-8 text; every maximal invalid sequence becomes U+FFFD.
std::string utf8_lossy(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);

// Byte length of the Unicode White_Space character that starts at `pos` of UTF-8 text; 0 when
// none does.
std::size_t unicode_space_at(std::string_view s, std::size_t pos);
// Trims Unicode White_Space (not only ASCII) from both ends of UTF-8 text.
std::string_view trim_unicode(std::string_view s);
// The number of characters (Unicode scalar values) of valid UTF-8 text.
std::size_t utf8_length(std::string_view s);
// The last `n` characters of valid UTF-8 text (all of it when shorter).
std::string_view utf8_last(std::string_view s, std::size_t n);

// UTF-8 text as Unicode scalar values (each maximal invalid sequence as U+FFFD), and back.
std::u32string utf8_decode(std::string_view bytes);
std::string utf8_encode(std::u32string_view text);
// Unicode's White_Space property.
bool is_unicode_whitespace(char32_t c);
// The length (0 to 3) of an unfinished UTF-8 sequence at the end of `bytes` that further
// bytes could still complete.
std::size_t utf8_unfinished_tail(std::string_view bytes);

}  // namespace tovrin
