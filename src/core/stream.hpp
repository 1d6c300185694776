// Text lines read from a pipe or another file descriptor through one fixed buffer. (Whole
// reads and writes: read_fd and write_all in core/storage.hpp.)
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovrin {

class LineReader {
public:
    // How the bytes are read: in the caller's thread when it asks for a line, or ahead of it
    // by a thread of the reader's own, so that a fast writer's next bytes are read while the
    // lines before them are taken apart.
    enum class Reading { on_demand, ahead };

    // Reads `fd` (which stays the caller's to close, after the reader is gone) through a buffer
    // of `buffer` bytes (with Reading::ahead, through a few of them).
    explicit LineReader(int fd, std::size_t buffer = 8192, Reading reading = Reading::on_demand);
    ~LineReader();
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // The next line without its line feed (a carriage return before it is dropped too); a last
    // line without a line feed still counts. Nothing at the end of the stream or after a read
    // error. The bytes are returned as read, whatever their encoding.
    std::optional<std::string> next();
    // The same, without a copy when the line lies whole in the buffer: valid until the next call.
    std::optional<std::string_view> next_view();

    // True when a whole line is already read and waiting: next() answers without waiting for
    // the writer.
    bool line_waiting() const;

    // True when the last line is known to hold ASCII bytes only (Reading::ahead looks at each
    // block as it is read); false when it is not, or not known.
    bool known_ascii() const { return line_ascii_; }

    // The system's error number of a read that failed, 0 when none did.
    int error() const { return error_; }

private:
    struct Ahead;
    bool fill();
    int fd_;
    std::unique_ptr<Ahead> ahead_;
    std::vector<char> buf_;
    std::size_t pos_ = 0, len_ = 0;
    mutable const char* nl_ = nullptr;  // the next line feed in the buffer, once found
    std::string carry_;                 // a line that runs over from one read to the next
    bool done_ = false;
    bool ascii_ = false;       // the buffer's bytes are all ASCII (known only when read ahead)
    bool line_ascii_ = false;  // ... and so are the last line's
    int error_ = 0;
};

}  // namespace tovrin
