// The interface files compiled into the executable: a table sorted by absolute path ("/index.html"),
// each entry pointing at its Brotli-compressed bytes. A lookup matches the path exactly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovrin::context {

struct FileEntry {
    const char* path;
    std::size_t path_len;
    std::uint64_t offset;    // into the compressed blob
    std::uint64_t size;      // compressed bytes
    std::uint64_t raw_size;  // bytes after decompression
};

class FileTable {
public:
    // `entries` sorted by path, byte for byte.
    FileTable(const FileEntry* entries, std::size_t count, const unsigned char* blob, std::uint64_t raw_total)
        : entries_(entries), count_(count), blob_(blob), raw_total_(raw_total) {}

    // The file's bytes, decompressed; none for a path not in the table.
    std::optional<std::string> lookup(std::string_view path) const;
    bool contains(std::string_view path) const { return find(path) != nullptr; }

    std::size_t size() const { return count_; }
    std::uint64_t raw_bytes() const { return raw_total_; }
    std::uint64_t compressed_bytes() const;
    std::vector<std::string_view> paths() const;

private:
    const FileEntry* find(std::string_view path) const;
    const FileEntry* entries_;
    std::size_t count_;
    const unsigned char* blob_;
    std::uint64_t raw_total_;
};

// The table built from the interface folder at build time (defined by the generated source
// that the executable links: the built interface, or a placeholder page when it was not built).
const FileTable& interface_files();

}  // namespace tovrin::context
