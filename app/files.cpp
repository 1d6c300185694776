/*
 * Finds embedded files by path: a binary search locates the entry, and lookup decompresses that
 * entry's slice of the blob into a new string on every call, with no cache.
 */
#include "app/files.hpp"

#include <brotli/decode.h>

#include <algorithm>

namespace tovrin::context {

const FileEntry* FileTable::find(std::string_view path) const {
    const FileEntry* end = entries_ + count_;
    // Gives the first entry whose path is not less than the wanted one, which may be a different
    // path, hence the equality check below.
    const FileEntry* it = std::lower_bound(entries_, end, path, [](const FileEntry& e, std::string_view p) {
        return std::string_view(e.path, e.path_len) < p;
    });
    if (it == end || std::string_view(it->path, it->path_len) != path) return nullptr;
    return it;
}

std::optional<std::string> FileTable::lookup(std::string_view path) const {
    const FileEntry* e = find(path);
    if (!e) return std::nullopt;
    std::string out(e->raw_size, '\0');
    // Goes in as the room available and comes back as the number of bytes written.
    size_t n = out.size();
    BrotliDecoderResult r = BrotliDecoderDecompress(
        e->size, blob_ + e->offset, &n, reinterpret_cast<uint8_t*>(out.data()));
    // The table is made by our own build step; a file that does not decode is as good as absent.
    if (r != BROTLI_DECODER_RESULT_SUCCESS || n != e->raw_size) return std::nullopt;
    return out;
}

std::uint64_t FileTable::compressed_bytes() const {
    std::uint64_t n = 0;
    for (std::size_t i = 0; i < count_; ++i) n += entries_[i].size;
    return n;
}

std::vector<std::string_view> FileTable::paths() const {
    std::vector<std::string_view> out;
    out.reserve(count_);
    // The views point at the entries' own path bytes; no text is copied.
    for (std::size_t i = 0; i < count_; ++i) out.emplace_back(entries_[i].path, entries_[i].path_len);
    return out;
}

}  // namespace tovrin::context
