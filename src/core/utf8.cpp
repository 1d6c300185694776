/*
 * Decodes, checks, measures and trims text that may be malformed UTF-8. utf8_step() alone decodes
 * multi-byte sequences; the loops built on it go forward by the length it returns or by bad, which
 * is at least 1, so they end. The white-space set is written twice, as bytes in unicode_space_at()
 * and as code points in is_unicode_whitespace(), and a change must reach both.
 */
#include "core/utf8.hpp"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tovrin {

// Length of the valid UTF-8 sequence at s[i], or 0 with `bad` set to the length of the
// maximal invalid subpart (at least 1).
std::size_t utf8_step(std::string_view s, std::size_t i, std::size_t& bad, char32_t& cp) {
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    bad = 1;
    if (c < 0x80) {
        cp = c;
        return 1;
    }
    std::size_t n;
    // The narrowed bounds apply to the second byte alone. After E0 and F0 they shut out overlong
    // forms, after ED the surrogates U+D800 to U+DFFF, and after F4 values above U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        cp = c & 0x0F;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        cp = c & 0x07;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        // A continuation byte, C0 or C1 (which could only start overlong forms) or F5 and above:
        // one bad byte.
        return 0;
    }
    for (std::size_t k = 1; k < n; ++k) {
        if (i + k >= s.size()) {
            bad = k;
            return 0;
        }
        unsigned char d = b(i + k);
        unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
        if (d < l || d > h) {
            // The offending byte is not counted, as it may start a character: E2 82 41 gives bad
            // 2, and the next step reads 41 as A.
            bad = k;
            return 0;
        }
        // E2 82 AC builds 2, then 82, then 20AC in hex.
        cp = (cp << 6) | (d & 0x3F);
    }
    return n;
}

namespace {

// Expects a scalar value: surrogates and values above U+10FFFF are not checked here, so
// utf8_encode() replaces them before the call.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Calls f(bytes, cp) for each scalar value of s in order: `bytes` is its valid sequence, or
// empty for a maximal invalid sequence, which stands for U+FFFD.
template <class F>
void each_scalar(std::string_view s, F&& f) {
    for (std::size_t i = 0; i < s.size();) {
        std::size_t bad;
        char32_t cp;
        std::size_t n = utf8_step(s, i, bad, cp);
        if (n == 0) {
            f(std::string_view(), char32_t{0xFFFD});
            i += bad;
        } else {
            f(s.substr(i, n), cp);
            i += n;
        }
    }
}

}  // namespace

std::string utf8_lossy(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    each_scalar(s, [&](std::string_view bytes, char32_t cp) {
        if (bytes.empty())
            append_utf8(out, cp);
        else
            out.append(bytes);
    });
    return out;
}

bool is_valid_utf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        // ASCII runs, the common case, sixteen or eight bytes at a time.
#if defined(__SSE2__)
        while (i + 16 <= s.size() &&
               !_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i))))
            i += 16;
#endif
        while (i + 8 <= s.size()) {
            std::uint64_t word;
            std::memcpy(&word, s.data() + i, 8);
            // The mask holds the top bit of each of the eight bytes. When one is set, the code
            // below steps up to it byte by byte.
            if (word & 0x8080808080808080ull) break;
            i += 8;
        }
        if (i >= s.size()) break;
        if (static_cast<unsigned char>(s[i]) < 0x80) {
            ++i;
            continue;
        }
        std::size_t bad;
        char32_t cp;
        std::size_t n = utf8_step(s, i, bad, cp);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::size_t unicode_space_at(std::string_view s, std::size_t pos) {
    if (pos >= s.size()) return 0;
    auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[pos + i]); };
    unsigned char c = b(0);
    if ((c >= 0x09 && c <= 0x0D) || c == 0x20) return 1;
    if (c < 0x80) return 0;
    std::size_t left = s.size() - pos;
    if (c == 0xC2 && left >= 2 && (b(1) == 0x85 || b(1) == 0xA0)) return 2;  // U+0085, U+00A0
    if (left < 3) return 0;
    if (c == 0xE1 && b(1) == 0x9A && b(2) == 0x80) return 3;  // U+1680
    if (c == 0xE2 && b(1) == 0x80) {
        unsigned char d = b(2);
        // U+2000..U+200A, U+2028, U+2029, U+202F
        if ((d >= 0x80 && d <= 0x8A) || d == 0xA8 || d == 0xA9 || d == 0xAF) return 3;
    }
    if (c == 0xE2 && b(1) == 0x81 && b(2) == 0x9F) return 3;  // U+205F
    if (c == 0xE3 && b(1) == 0x80 && b(2) == 0x80) return 3;  // U+3000
    return 0;
}

std::string_view trim_unicode(std::string_view s) {
    std::size_t a = 0;
    while (std::size_t n = unicode_space_at(s, a)) a += n;
    s.remove_prefix(a);
    // Every White_Space character is 1 to 3 bytes long; try each ending.
    for (;;) {
        bool cut = false;
        for (std::size_t n = 1; n <= 3 && n <= s.size(); ++n) {
            // The match must reach exactly to the end. For a final E2 80 83 the endings 83 and 80
            // 83 give 0, since no space starts with a continuation byte, and the third try cuts
            // all three.
            if (unicode_space_at(s, s.size() - n) == n) {
                s.remove_suffix(n);
                cut = true;
                break;
            }
        }
        if (!cut) return s;
    }
}

std::size_t utf8_length(std::string_view s) {
    // Counts bytes that are not continuation bytes, so C3 A9 is one. In malformed text a stray
    // continuation byte adds nothing, whereas utf8_decode() gives a character for it.
    std::size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

std::string_view utf8_last(std::string_view s, std::size_t n) {
    std::size_t i = s.size();
    while (i > 0 && n > 0) {
        --i;
        // A character is counted on reaching its first byte, so in valid text the cut does not
        // fall inside one; with n beyond the length the whole text is returned.
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) --n;
    }
    return s.substr(i);
}

std::u32string utf8_decode(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    each_scalar(s, [&](std::string_view, char32_t cp) { out += cp; });
    return out;
}

std::string utf8_encode(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t cp : text) append_utf8(out, cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) ? 0xFFFD : cp);
    return out;
}

bool is_unicode_whitespace(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

std::size_t utf8_unfinished_tail(std::string_view s) {
    // An unfinished sequence has at most three bytes, as the longest has four. For a final E2 82,
    // 82 is passed over and E2 yields bad 2, equal to k, so 2 is returned; a complete E2 82 AC
    // gives 0.
    for (std::size_t k = 1; k <= 3 && k <= s.size(); ++k) {
        std::size_t i = s.size() - k;
        auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x80 && c < 0xC0) continue;  // a continuation byte: look further back
        if (c < 0xC2 || c > 0xF4) return 0;
        std::size_t bad;
        char32_t cp;
        // A valid lead whose sequence runs past the end with every byte so far acceptable.
        if (utf8_step(s, i, bad, cp) == 0 && bad == k) return k;
        return 0;
    }
    return 0;
}

}  // namespace tovrin
