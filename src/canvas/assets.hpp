// Node images: pictures the person drops on a node, stored under clean names in the node's
// `assets/` folder, and the listing of the images found there.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace tovrin::canvas {

namespace fs = std::filesystem;

inline constexpr std::size_t kMaxImageBytes = 8u << 20;

// Stores the standard-Base64 image under a clean name and answers "assets/<name>".
Result<std::string> write_node_asset_at(const fs::path& root, std::string_view id,
                                        std::string_view name, std::string_view base64);

// "assets/<name>" for every image in the node's `assets/` folder, in byte order.
Result<std::vector<std::string>> list_node_assets_at(const fs::path& root, std::string_view id);

// The image names in a folder, sorted by bytes; empty when it cannot be listed.
std::vector<std::string> asset_names(const fs::path& folder);

// Whether the name ends with .png, .jpg, .jpeg, .gif, .webp, .avif or .svg (any letter case).
bool is_image_name(std::string_view name);

// The file name an offered name is stored under, before numbering; or why it is refused.
Result<std::string> asset_name(std::string_view offered);

// The stem lowered, with every run of characters outside a-z, 0-9, "-", "." and "_" turned
// into one "-", trimmed of "-" and "." at both ends and cut to 60 characters; "image" if empty.
std::string clean_stem(std::string_view stem);

}  // namespace tovrin::canvas
