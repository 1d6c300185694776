/*
 * Decides which links go to the desktop: open_url matches the web and mail prefixes first, asks
 * editor_link about the rest, and hands an accepted link to the opener, whose status it returns
 * unchanged.
 */
#include "app/shell.hpp"

#include <array>
#include <string_view>

#include "core/text.hpp"

namespace tovrin::app {

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The characters a path segment keeps unescaped when the code view encodes it.
bool plain_path_char(char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("-_.!~*'()/").find(c) != std::string_view::npos;
}

}  // namespace

bool editor_link(std::string_view url) {
    static constexpr std::array<std::string_view, 3> prefixes = {"vscode://file/", "cursor://file/", "zed://file/"};
    for (std::string_view prefix : prefixes) {
        if (!starts_with(url, prefix)) continue;
        // The absolute path after "file": plain characters and %XX escapes that decode to no
        // control character.
        std::string_view path = url.substr(prefix.size() - 1);
        for (std::size_t i = 0; i < path.size(); ++i) {
            char c = path[i];
            if (c == '%') {
                // An escape cut short is refused before its digits are read: in "/a%2" the sign is
                // at index 2, and 2 + 2 reaches the size 4.
                if (i + 2 >= path.size()) return false;
                int hi = hex_value(path[i + 1]), lo = hex_value(path[i + 2]);
                if (hi < 0 || lo < 0) return false;
                int byte = hi * 16 + lo;
                if (byte < 0x20 || byte == 0x7F) return false;
                i += 2;
            } else if (!plain_path_char(c)) {
                return false;
            }
        }
        // The slash alone is not enough; at least one character must follow it.
        return path.size() > 1;
    }
    return false;
}

Status open_url(Opener& opener, const std::string& url) {
    if (!starts_with(url, "https://") && !starts_with(url, "http://") && !starts_with(url, "mailto:") &&
        !editor_link(url))
        return fail("only http, https and mailto links open from Rudeze");
    return opener.open(url);
}

}  // namespace tovrin::app
