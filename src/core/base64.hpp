// Base64 in the standard alphabet with "=" padding, and the URL-safe alphabet without.
// Decoding is strict: any character outside the alphabet, wrong padding or stray bits fail.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tovrin {

std::string base64_encode(std::string_view bytes);
std::optional<std::string> base64_decode(std::string_view text);
std::string base64url_encode(std::string_view bytes);
std::optional<std::string> base64url_decode(std::string_view text);

}  // namespace tovrin
