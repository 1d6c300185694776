// Small text helpers shared by every subsystem. UTF-8 handling is in core/utf8.hpp, which
// this header brings along since nearly every user of one needs the other.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/utf8.hpp"

namespace tovrin {

// The text quoted and escaped as a string literal, as messages show identifiers:
// "a\"b", tab/CR/LF/NUL as \t \r \n \0, other control characters as \u{hex}.
std::string quote_debug(std::string_view s);

// Seconds in the shortest form that reads back exactly: 60 -> "60", 1.5 -> "1.5".
std::string format_seconds(double seconds);

std::string_view trim(std::string_view s);
std::string to_lower_ascii(std::string_view s);
bool starts_with(std::string_view s, std::string_view prefix);
bool ends_with(std::string_view s, std::string_view suffix);
std::vector<std::string> split(std::string_view s, char sep);
std::string join(const std::vector<std::string>& parts, std::string_view sep);

// A whole number greater than 0 written as digits with an optional leading "+".
std::optional<std::uint64_t> parse_positive(std::string_view s);

// The system's text for an errno value ("No such file or directory").
std::string errno_text(int err);

}  // namespace tovrin
