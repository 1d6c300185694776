#include "core/stream.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tovrin {

LineReader::LineReader(int fd, std::size_t buffer) : fd_(fd), buf_(buffer ? buffer : 1) {}

bool LineReader::fill() {
    if (done_) return false;
    for (;;) {
        ssize_t r = ::read(fd_, buf_.data(), buf_.size());
        if (r > 0) {
            pos_ = 0;
            len_ = static_cast<std::size_t>(r);
            return true;
        }
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) error_ = errno;
        done_ = true;
        return false;
    }
}

bool LineReader::line_waiting() const {
    if (!nl_ && pos_ < len_) nl_ = static_cast<const char*>(std::memchr(buf_.data() + pos_, '\n', len_ - pos_));
    return nl_ != nullptr;
}

std::optional<std::string_view> LineReader::next_view() {
    carry_.clear();
    std::string_view line;
    bool any = false;
    for (;;) {
        if (pos_ == len_ && !fill()) {
            if (!any) return std::nullopt;
            line = carry_;
            break;
        }
        any = true;
        const char* start = buf_.data() + pos_;
        const void* nl = nl_ ? nl_ : std::memchr(start, '\n', len_ - pos_);
        nl_ = nullptr;
        if (nl) {
            std::size_t n = static_cast<std::size_t>(static_cast<const char*>(nl) - start);
            pos_ += n + 1;
            if (carry_.empty()) {
                line = std::string_view(start, n);
            } else {
                carry_.append(start, n);
                line = carry_;
            }
            break;
        }
        carry_.append(start, len_ - pos_);
        pos_ = len_;
    }
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

std::optional<std::string> LineReader::next() {
    auto line = next_view();
    if (!line) return std::nullopt;
    return std::string(*line);
}

}  // namespace tovrin
