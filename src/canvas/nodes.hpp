// The node file server: answers a request for `tovrin://localhost/<project>/<node>/<file>`
// (or the development host's `/tovrin/<project>/<node>/<file>` after its prefix) with a file
// of the node's folder. One pure function of the request, called by the desktop shell's URL
// scheme handler and by the development host's HTTP route alike.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"

namespace tovrin::canvas {

struct NodeRequest {
    // The address: a whole URL ("tovrin://localhost/P/N/f?q") or only its path ("/P/N/f").
    std::string address;
    // The first value of the "Origin" header, when there is one.
    std::optional<std::string> origin;
    // The value of the "Range" header, when there is one.
    std::optional<std::string> range;
};

// A byte range of an open file, for bodies too large to hold in memory at once.
class FileSlice {
public:
    FileSlice(int fd, std::uint64_t offset, std::uint64_t length)
        : fd_(fd), offset_(offset), length_(length) {}
    ~FileSlice();
    FileSlice(const FileSlice&) = delete;
    FileSlice& operator=(const FileSlice&) = delete;

    std::uint64_t length() const { return length_; }
    // Up to `max` bytes from `at` (counted from the start of the slice); empty at the end.
    Result<std::string> read(std::uint64_t at, std::size_t max) const;

private:
    int fd_;
    std::uint64_t offset_;
    std::uint64_t length_;
};

struct NodeResponse {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    // The body, unless `stream` is set: then the body is that slice, read by the transport.
    std::string body;
    std::shared_ptr<const FileSlice> stream;

    std::uint64_t body_size() const { return stream ? stream->length() : body.size(); }
};

// Files up to this size are read whole into `body`; larger ones are streamed.
inline constexpr std::uint64_t kWholeBodyLimit = 4u << 20;

// `interface_origins`: the origins the application's own pages are served from; a request
// from one of them gets "Access-Control-Allow-Origin" with it and "Vary: Origin".
NodeResponse respond(const NodeRequest& request, const std::vector<std::string>& interface_origins);

// Decodes the percent escapes of one path segment.
Result<std::string> percent_decode(std::string_view segment);
// Escapes every byte of one path segment but the unreserved ones (letters, digits, "-._~").
std::string percent_encode(std::string_view segment);

// The Content-Type for a file path, by the extension of its final name.
std::string mime_for(std::string_view path);

}  // namespace tovrin::canvas
