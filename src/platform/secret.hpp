// Per-launch secrets: the window bridge's key and the development host's token.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tovrin::platform {

// A fresh random secret: `bytes` bytes from the kernel's generator, as URL-safe Base64.
std::string random_secret(std::size_t bytes = 24);

// Compares two secrets in time independent of where they differ.
bool same_secret(std::string_view a, std::string_view b);

}  // namespace tovrin::platform
