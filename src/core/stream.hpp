// Text lines read from a pipe or another file descriptor through one fixed buffer. (Whole
// reads and writes: read_fd and write_all in core/storage.hpp.)
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovrin {

class LineReader {
public:
    // Reads `fd` (which stays the caller's to close) through a buffer of `buffer` bytes.
    explicit LineReader(int fd, std::size_t buffer = 8192);

    // The next line without its line feed (a carriage return before it is dropped too); a last
    // line without a line feed still counts. Nothing at the end of the stream or after a read
    // error. The bytes are returned as read, whatever their encoding.
    std::optional<std::string> next();
    // The same, without a copy when the line lies whole in the buffer: valid until the next call.
    std::optional<std::string_view> next_view();

    // True when a whole line is already read and waiting: next() answers without reading.
    bool line_waiting() const;

    // The system's error number of a read that failed, 0 when none did.
    int error() const { return error_; }

private:
    bool fill();
    int fd_;
    std::vector<char> buf_;
    std::size_t pos_ = 0, len_ = 0;
    mutable const char* nl_ = nullptr;  // the next line feed in the buffer, once found
    std::string carry_;                 // a line that runs over from one read to the next
    bool done_ = false;
    int error_ = 0;
};

}  // namespace tovrin
