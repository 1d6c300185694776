/*
 * Turns bytes into Base64 text and back with one encoder and one decoder, which the four public
 * functions call with an alphabet and a padding flag. Both directions pack bits into a 32-bit
 * integer, earliest input highest, and no state outlives a call. The decoder accepts only the
 * spelling the encoder would give for the same bytes and flag, so text that decodes also encodes
 * back to itself.
 */
#include "core/base64.hpp"

namespace tovrin {

namespace {

constexpr char kStd[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kUrl[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string b64_encode(std::string_view in, const char* alpha, bool pad) {
    std::string out;
    // Rounds up to whole groups of four characters: 4 bytes reserve (4 + 2) / 3 * 4 = 8. Unpadded
    // output may end up shorter.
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
        // One byte fills two characters, the second with four zero bits at its end: 77 ("M") gives
        // the indexes 19 and 16, so "TQ".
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
    // Every byte value outside the alphabet maps to -1, "=" included, so padding anywhere but in
    // the stripped tail is refused.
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
        // Bits already written are never cleared; they move up and the mask below hides them. For
        // "TQ" the value becomes 19 * 64 + 16 = 1232 with 12 bits, which yields 1232 >> 4 = 77 and
        // leaves four bits.
        acc = (acc << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((acc >> bits) & 0xFF);
        }
    }
    // Leftover bits must be zero, and a lone trailing character cannot encode a byte.
    if (bits >= 6) return std::nullopt;
    // "TR" would give the same byte as "TQ" but leaves 0001 over, so it is refused.
    if (bits > 0 && (acc & ((1u << bits) - 1)) != 0) return std::nullopt;
    if (pad && pads > 0 && (in.size() % 4) + pads != 4) return std::nullopt;
    return out;
}

}  // namespace

std::string base64_encode(std::string_view b) { return b64_encode(b, kStd, true); }
std::optional<std::string> base64_decode(std::string_view t) { return b64_decode(t, kStd, true); }
std::string base64url_encode(std::string_view b) { return b64_encode(b, kUrl, false); }
std::optional<std::string> base64url_decode(std::string_view t) {
    return b64_decode(t, kUrl, false);
}

}  // namespace tovrin
