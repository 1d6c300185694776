#include "core/text.hpp"

#include <array>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace tovrin {

namespace {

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
            bad = k;
            return 0;
        }
        cp = (cp << 6) | (d & 0x3F);
    }
    return n;
}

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

constexpr char kStd[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kUrl[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string b64_encode(std::string_view in, const char* alpha, bool pad) {
    std::string out;
    out.reserve((in.size() + 2) / 3 * 4);
    std::size_t i = 0;
    auto u = [&](std::size_t k) { return static_cast<unsigned char>(in[k]); };
    for (; i + 3 <= in.size(); i += 3) {
        std::uint32_t v = (u(i) << 16) | (u(i + 1) << 8) | u(i + 2);
        out += alpha[v >> 18];
        out += alpha[(v >> 12) & 63];
        out += alpha[(v >> 6) & 63];
        out += alpha[v & 63];
    }
    std::size_t rest = in.size() - i;
    if (rest == 1) {
        std::uint32_t v = u(i) << 16;
        out += alpha[v >> 18];
        out += alpha[(v >> 12) & 63];
        if (pad) out += "==";
    } else if (rest == 2) {
        std::uint32_t v = (u(i) << 16) | (u(i + 1) << 8);
        out += alpha[v >> 18];
        out += alpha[(v >> 12) & 63];
        out += alpha[(v >> 6) & 63];
        if (pad) out += '=';
    }
    return out;
}

std::optional<std::string> b64_decode(std::string_view in, const char* alpha, bool pad) {
    std::array<int, 256> map;
    map.fill(-1);
    for (int k = 0; k < 64; ++k) map[static_cast<unsigned char>(alpha[k])] = k;
    std::size_t pads = 0;
    if (pad) {
        if (in.size() % 4 != 0) return std::nullopt;
        while (pads < 2 && pads < in.size() && in[in.size() - 1 - pads] == '=') ++pads;
        in.remove_suffix(pads);
    } else if (in.size() % 4 == 1) {
        return std::nullopt;
    }
    std::string out;
    out.reserve(in.size() * 3 / 4);
    std::uint32_t acc = 0;
    int bits = 0;
    for (char ch : in) {
        int v = map[static_cast<unsigned char>(ch)];
        if (v < 0) return std::nullopt;
        acc = (acc << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((acc >> bits) & 0xFF);
        }
    }
    // Leftover bits must be zero, and a lone trailing character cannot encode a byte.
    if (bits >= 6) return std::nullopt;
    if (bits > 0 && (acc & ((1u << bits) - 1)) != 0) return std::nullopt;
    if (pad && pads > 0 && (in.size() % 4) + pads != 4) return std::nullopt;
    return out;
}

}  // namespace

std::string quote_debug(std::string_view s) {
    std::string out = "\"";
    for (std::size_t i = 0; i < s.size();) {
        std::size_t bad;
        char32_t cp;
        std::size_t n = utf8_step(s, i, bad, cp);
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
        if (static_cast<unsigned char>(s[i]) < 0x80) {  // ASCII runs, the common case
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
    std::size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

std::string_view utf8_last(std::string_view s, std::size_t n) {
    std::size_t i = s.size();
    while (i > 0 && n > 0) {
        --i;
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) --n;
    }
    return s.substr(i);
}

std::string to_lower_ascii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool ends_with(std::string_view s, std::string_view x) {
    return s.size() >= x.size() && s.substr(s.size() - x.size()) == x;
}

std::vector<std::string> split(std::string_view s, char sep) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        auto p = s.find(sep, start);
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
    if (r.ec != std::errc() || r.ptr != s.data() + s.size() || v == 0) return std::nullopt;
    return v;
}

std::string base64_encode(std::string_view b) { return b64_encode(b, kStd, true); }
std::optional<std::string> base64_decode(std::string_view t) { return b64_decode(t, kStd, true); }
std::string base64url_encode(std::string_view b) { return b64_encode(b, kUrl, false); }
std::optional<std::string> base64url_decode(std::string_view t) {
    return b64_decode(t, kUrl, false);
}

std::string iso_from_ms(std::int64_t ms) {
    std::int64_t secs = ms / 1000, frac = ms % 1000;
    if (frac < 0) {
        frac += 1000;
        secs -= 1;
    }
    std::time_t t = static_cast<std::time_t>(secs);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                  static_cast<int>(frac));
    return buf;
}

std::int64_t now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::optional<std::string> env_get(const char* name) {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    return std::string(v);
}

std::optional<std::string> env_nonempty(const char* name) {
    auto v = env_get(name);
    if (!v || v->empty()) return std::nullopt;
    return v;
}

std::optional<std::string> home_dir() {
    if (auto h = env_get("HOME")) return h;
    return env_get("USERPROFILE");
}

std::string errno_text(int err) {
    char buf[256];
    // GNU strerror_r may return a static string instead of filling buf.
    const char* s = strerror_r(err, buf, sizeof buf);
    return std::string(s) + " (os error " + std::to_string(err) + ")";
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
