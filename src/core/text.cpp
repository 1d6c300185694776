/*
 * Escapes, formats, trims, splits and parses short texts, with no shared state. Blanks in trim()
 * and letters in to_lower_ascii() are the ASCII ones, whatever the locale; quote_debug() alone
 * decodes UTF-8, through utf8_step(). trim() returns a view into its argument, so the argument's
 * bytes must outlive the result.
 */
#include "core/text.hpp"

#include <charconv>
#include <cstdio>
#include <cstring>

namespace tovrin {

std::string quote_debug(std::string_view s) {
    std::string out = "\"";
    for (std::size_t i = 0; i < s.size();) {
        std::size_t bad;
        char32_t cp;
        std::size_t n = utf8_step(s, i, bad, cp);
        // An invalid run becomes one replacement escape, and bad is at least 1, so the loop moves
        // on.
        if (n == 0) {
            out += "\\u{fffd}";
            i += bad;
            continue;
        }
        switch (cp) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            case '\n': out += "\\n"; break;
            case 0: out += "\\0"; break;
            default:
                if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0) || cp == 0xAD ||
                    (cp >= 0x200B && cp <= 0x200F) || (cp >= 0x2028 && cp <= 0x202E) ||
                    cp == 0xFEFF) {
                    char buf[16];
                    std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(cp));
                    out += buf;
                } else {
                    out.append(s.substr(i, n));
                }
        }
        i += n;
    }
    out += '"';
    return out;
}

std::string format_seconds(double seconds) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, seconds);
    return std::string(buf, r.ptr);
}

std::string_view trim(std::string_view s) {
    const char* ws = " \t\r\n\v\f";
    auto a = s.find_first_not_of(ws);
    if (a == std::string_view::npos) return {};
    auto b = s.find_last_not_of(ws);
    return s.substr(a, b - a + 1);
}

std::string to_lower_ascii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool ends_with(std::string_view s, std::string_view x) {
    // The size test comes first, because the subtraction would wrap round for a shorter s.
    return s.size() >= x.size() && s.substr(s.size() - x.size()) == x;
}

std::vector<std::string> split(std::string_view s, char sep) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        auto p = s.find(sep, start);
        // What follows the last separator is a field too: a,,b split at commas gives three, the
        // middle one empty, and an empty text gives one empty field.
        if (p == std::string_view::npos) {
            out.emplace_back(s.substr(start));
            return out;
        }
        out.emplace_back(s.substr(start, p - start));
        start = p + 1;
    }
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += sep;
        out += parts[i];
    }
    return out;
}

std::optional<std::uint64_t> parse_positive(std::string_view s) {
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    std::uint64_t v = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    // Refuses trailing text (12x), a value beyond 64 bits and zero. from_chars takes no sign for
    // an unsigned type, so -5 and ++5 fail as well.
    if (r.ec != std::errc() || r.ptr != s.data() + s.size() || v == 0) return std::nullopt;
    return v;
}

std::string errno_text(int err) {
    char buf[256];
    // GNU strerror_r may return a static string instead of filling buf.
    const char* s = strerror_r(err, buf, sizeof buf);
    return std::string(s) + " (os error " + std::to_string(err) + ")";
}

}  // namespace tovrin
