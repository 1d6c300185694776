/*
 * Stores images offered for a canvas node and lists the ones already there. A store decodes and
 * measures the data, finds the node, then, under one process-wide lock, cleans the offered name,
 * numbers it if it is taken, and writes the file. The listing serves both the caller and the
 * search for a free name, so both see the same set of images. Names come back relative to the node
 * folder, as "assets/<name>".
 */
#include "canvas/assets.hpp"

#include <algorithm>
#include <array>
#include <mutex>
#include <system_error>

#include "canvas/canvas.hpp"
#include "core/base64.hpp"
#include "core/paths.hpp"
#include "core/storage.hpp"
#include "core/text.hpp"

namespace tovrin::canvas {

namespace {

constexpr std::array<std::string_view, 7> kImageExtensions = {".png",  ".jpg",  ".jpeg", ".gif",
                                                              ".webp", ".avif", ".svg"};
constexpr std::size_t kMaxStem = 60;

// Held from choosing a name to writing the file, so two images offered under one name at
// the same moment get two names.
std::mutex store_mutex;

bool kept_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
}

// Length of the UTF-8 sequence that starts with `lead` (1 for a stray byte).
std::size_t sequence_length(unsigned char lead) {
    // Only the lead byte is looked at. Continuation bytes and 0xF8 and above count as one
    // character each, so the walk in clean_stem moves on even through malformed text.
    if (lead >= 0xF0 && lead <= 0xF7) return 4;
    if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
    if (lead >= 0xC0) return 2;
    return 1;
}

}  // namespace

bool is_image_name(std::string_view name) {
    // The shortest extensions have four characters, so a shorter name cannot match.
    if (name.size() < 4) return false;
    std::string lower = to_lower_ascii(name);
    return std::any_of(kImageExtensions.begin(), kImageExtensions.end(),
                       [&](std::string_view e) { return ends_with(lower, e); });
}

// Works in two passes: the first lowers the text and reduces each character outside ASCII to one
// flagged placeholder, the second builds the name. "My Photo (1)" gives "my-photo-1-", and
// trimming leaves "my-photo-1".
std::string clean_stem(std::string_view stem) {
    // Lower-casing first: only two characters outside ASCII lower to ASCII letters, the
    // Kelvin sign (to "k") and the capital I with a dot (to "i" and a combining dot).
    std::string lowered;
    std::vector<bool> other;  // one flag per character: not an ASCII character
    for (std::size_t i = 0; i < stem.size();) {
        auto c = static_cast<unsigned char>(stem[i]);
        // A sequence cut off by the end of the text is shortened to what is left, so the slice
        // stays inside the stem.
        std::size_t n = std::min(sequence_length(c), stem.size() - i);
        std::string_view seq = stem.substr(i, n);
        i += n;
        if (n == 1 && c < 0x80) {
            lowered += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
            other.push_back(false);
        } else if (seq == "\xE2\x84\xAA") {
            lowered += 'k';
            other.push_back(false);
        } else if (seq == "\xC4\xB0") {
            // One character becomes two here, and both vectors must grow together because the
            // second pass reads them by the same index. The flagged half turns into a hyphen.
            lowered += 'i';
            other.push_back(false);
            lowered += '?';
            other.push_back(true);
        } else {
            lowered += '?';
            other.push_back(true);
        }
    }
    std::string out;
    bool prev_turned = false;
    for (std::size_t k = 0; k < lowered.size(); ++k) {
        char c = lowered[k];
        if (!other[k] && kept_char(c)) {
            out += c;
            prev_turned = false;
        } else {
            // Only replaced characters collapse; a hyphen from the name itself is kept and ends
            // the run, so "a - b" becomes "a---b".
            if (!prev_turned) out += '-';
            prev_turned = true;
        }
    }
    auto edge = [](char c) { return c == '-' || c == '.'; };
    std::size_t b = 0, e = out.size();
    while (b < e && edge(out[b])) ++b;
    while (e > b && edge(out[e - 1])) --e;
    out = out.substr(b, std::min(e - b, kMaxStem));
    return out.empty() ? "image" : out;
}

// Both slash kinds end a folder part, so "C:\pics\Cat.PNG" is stored as "cat.png". Without a dot,
// or with the only dot in front, the extension stays empty and the name is refused.
Result<std::string> asset_name(std::string_view offered) {
    auto cut = offered.find_last_of("/\\");
    std::string_view leaf = cut == std::string_view::npos ? offered : offered.substr(cut + 1);
    auto dot = leaf.rfind('.');
    std::string ext =
        dot == std::string_view::npos || dot == 0 ? "" : to_lower_ascii(leaf.substr(dot));
    if (std::find(kImageExtensions.begin(), kImageExtensions.end(), ext) == kImageExtensions.end())
        return fail("only png, jpg, gif, webp, avif and svg images can be added");
    return clean_stem(leaf.substr(0, dot)) + ext;
}

std::vector<std::string> asset_names(const fs::path& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    // An error on opening skips the loop, and an error while stepping ends it, keeping the names
    // found so far.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::string name = utf8_lossy(it->path().filename().string());
        if (is_image_name(name)) out.push_back(std::move(name));
    }
    // write_node_asset_at searches this list with binary_search, which needs the order.
    std::sort(out.begin(), out.end());
    return out;
}

Result<std::string> write_node_asset_at(const fs::path& root, std::string_view id,
                                        std::string_view name, std::string_view base64) {
    auto bytes = base64_decode(base64);
    if (!bytes) return fail("the image is not valid base64");
    if (bytes->empty()) return fail("the image is empty");
    // The limit applies to the decoded bytes, not to the longer Base64 text.
    if (bytes->size() > kMaxImageBytes)
        return fail("images up to " + std::to_string(kMaxImageBytes >> 20) + " MB can be added");
    TRY(fs::path dir, node_dir(root, id));
    std::error_code ec;
    if (!fs::is_regular_file(dir / "node.json", ec)) return fail(std::string(id) + " has no node.json");

    // Held until the function returns, so the listing, the choice of a name and the write are one
    // step for other stores.
    std::lock_guard lk(store_mutex);
    const fs::path assets = dir / "assets";
    const auto taken = asset_names(assets);
    TRY(std::string base, asset_name(name));
    std::string file = base;
    if (std::binary_search(taken.begin(), taken.end(), file)) {
        const auto dot = base.rfind('.');
        // Numbering starts at 2 and goes before the extension: with "cat.png" and "cat-2.png"
        // taken, the image becomes "cat-3.png".
        for (int n = 2;; ++n) {
            file = base.substr(0, dot) + "-" + std::to_string(n) + base.substr(dot);
            if (!std::binary_search(taken.begin(), taken.end(), file)) break;
        }
    }

    fs::create_directories(assets, ec);
    if (ec && !fs::is_directory(assets))
        return fail("could not create the assets folder: " + errno_text(ec.value()));
    fs::path real_dir = fs::canonical(dir, ec);
    if (ec) return fail("could not read " + std::string(id) + ": " + errno_text(ec.value()));
    fs::path real_assets = fs::canonical(assets, ec);
    if (ec) return fail("could not read the assets folder: " + errno_text(ec.value()));
    // Both paths have their links resolved, so an assets link is judged by where it leads: one to
    // "/data/pics" has the parent "/data", not the node folder, and nothing is written.
    if (real_assets.parent_path() != real_dir) return fail("the assets folder is not inside the node");
    TRY(fs::path target, safe_join(real_assets, file));
    TRY_VOID(write_atomic(target, *bytes));
    return "assets/" + file;
}

Result<std::vector<std::string>> list_node_assets_at(const fs::path& root, std::string_view id) {
    TRY_VOID(validate_id(id));
    const fs::path dir = node_path(root, id);
    // A node folder that leads out of the canvas folder lists nothing.
    if (!inside_nodes(root, dir)) return std::vector<std::string>{};
    std::vector<std::string> out;
    // The shared prefix leaves the sorted order as it was. A missing assets folder gives an empty
    // list, not a failure.
    for (auto& n : asset_names(dir / "assets")) out.push_back("assets/" + n);
    return out;
}

}  // namespace tovrin::canvas
