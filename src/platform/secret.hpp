// Per-launch secrets: the window bridge's key and the development host's token.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tovrin::platform {

// A fresh random secret: `bytes` bytes from the kernel's generator, as URL-safe Base64.
std::string random_secret(std::size_t bytes = 24);

// The capability node file addresses carry on the development host: the first 32 hexadecimal
// digits of the SHA-256 of the token. A page holding the token works it out by itself; a node
// page that learns it from its own address learns nothing of the token.
std::string node_capability(std::string_view token);

// Compares two secrets in time independent of where they differ.
bool same_secret(std::string_view a, std::string_view b);

}  // namespace tovrin::platform
