/*
 * Cuts a descriptor's bytes into lines, reading either in the caller's thread or through a helper
 * thread. next_view() looks for a line feed in the current buffer, asks fill() for more when that
 * is used up, and gathers a line that crosses buffers in carry_. With the helper, filled blocks
 * and used vectors change hands by moves under one mutex. The rest of the reader's state has no
 * lock, so calls on one LineReader must not overlap.
 */
#include "core/stream.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace tovrin {

namespace {

// True when none of the `n` bytes at `p` is above 0x7F.
bool all_ascii(const char* p, std::size_t n) {
    std::size_t i = 0;
    unsigned char high = 0;
#if defined(__SSE2__)
    __m128i any = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16) any = _mm_or_si128(any, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)));
    high = static_cast<unsigned char>(_mm_movemask_epi8(any) != 0);
#endif
    for (; i < n; ++i) high |= static_cast<unsigned char>(p[i]) >> 7;
    return high == 0;
}

}  // namespace

// The reading thread of Reading::ahead: it reads blocks of the descriptor while the reader takes
// apart the ones before, a few at most waiting. It sleeps in poll() on the descriptor and a stop
// event, so the reader can end it while the writer is quiet.
struct LineReader::Ahead {
    // A new vector is allocated only when fewer than four blocks wait and none is spare, so with
    // the reader's own buffer at most five exist.
    static constexpr std::size_t kWaiting = 4;

    struct Block {
        std::vector<char> bytes;
        std::size_t size;
        bool newline;  // a line ends in it
        bool ascii;    // every byte is ASCII (looked at while it is fresh in this thread's cache)
    };

    int fd, stop_fd;
    std::size_t block;
    std::mutex mu;
    std::condition_variable data, room;
    std::deque<Block> full;
    std::vector<std::vector<char>> spare;  // blocks the reader is through with
    bool stop = false, ended = false;
    int error = 0;
    std::thread thread;

    Ahead(int fd, int stop_fd, std::size_t block) : fd(fd), stop_fd(stop_fd), block(block) {
        thread = std::thread([this] { run(); });
    }
    // The thread may be asleep in room.wait() or in poll(): the flag and notify end the first, the
    // event the second. Closing stop_fd has to wait for the join, as poll() may still be using it.
    ~Ahead() {
        {
            std::lock_guard lk(mu);
            stop = true;
        }
        room.notify_one();
        const std::uint64_t one = 1;
        (void)!::write(stop_fd, &one, sizeof one);
        thread.join();
        ::close(stop_fd);
    }

    void run() {
        std::vector<char> bytes;
        for (;;) {
            {
                std::unique_lock lk(mu);
                room.wait(lk, [&] { return stop || full.size() < kWaiting; });
                if (stop) return;
                if (bytes.empty() && !spare.empty()) {
                    bytes = std::move(spare.back());
                    spare.pop_back();
                }
            }
            if (bytes.size() != block) bytes.resize(block);
            pollfd p[2] = {{fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
            if (::poll(p, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return end(errno);
            }
            if (p[1].revents) return;
            ssize_t r = ::read(fd, bytes.data(), bytes.size());
            // poll() may report data that read() then does not find; go back to waiting.
            if (r < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (r <= 0) return end(r < 0 ? errno : 0);
            const auto n = static_cast<std::size_t>(r);
            const bool newline = ::memrchr(bytes.data(), '\n', n) != nullptr;
            const bool ascii = all_ascii(bytes.data(), n);
            {
                std::lock_guard lk(mu);
                full.push_back(Block{std::move(bytes), n, newline, ascii});
            }
            bytes = {};
            data.notify_one();
        }
    }

    void end(int err) {
        {
            std::lock_guard lk(mu);
            // Blocks already queued stay there; fill() reports the end or the error only once they
            // are used up.
            ended = true;
            error = err;
        }
        data.notify_one();
    }
};

// A size of 0 becomes 1, since a read of zero bytes returns 0 and would pass for the end of the
// stream.
LineReader::LineReader(int fd, std::size_t buffer, Reading reading) : fd_(fd), buf_(buffer ? buffer : 1) {
    if (reading != Reading::ahead) return;
    const int stop_fd = ::eventfd(0, EFD_CLOEXEC);
    if (stop_fd < 0) return;  // read on demand
    // If the thread cannot start, ahead_ stays null and reading falls back to on demand. Ahead's
    // destructor does not run then, so the event is closed here.
    try {
        ahead_ = std::make_unique<Ahead>(fd, stop_fd, buf_.size());
    } catch (const std::system_error&) {
        ::close(stop_fd);
    }
}

LineReader::~LineReader() = default;

bool LineReader::fill() {
    if (done_) return false;
    if (ahead_) {
        std::unique_lock lk(ahead_->mu);
        ahead_->data.wait(lk, [&] { return !ahead_->full.empty() || ahead_->ended; });
        if (ahead_->full.empty()) {
            error_ = ahead_->error;
            done_ = true;
            return false;
        }
        Ahead::Block b = std::move(ahead_->full.front());
        ahead_->full.pop_front();
        // The old buffer goes back for reuse and the helper may overwrite it, which is why a view
        // lasts only until the next call.
        ahead_->spare.push_back(std::exchange(buf_, std::move(b.bytes)));
        lk.unlock();
        ahead_->room.notify_one();
        pos_ = 0;
        len_ = b.size;
        ascii_ = b.ascii;
        return true;
    }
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
    // The place found is kept in nl_, so next_view() need not search again.
    if (!nl_ && pos_ < len_) nl_ = static_cast<const char*>(std::memchr(buf_.data() + pos_, '\n', len_ - pos_));
    if (nl_ || !ahead_) return nl_ != nullptr;
    std::lock_guard lk(ahead_->mu);
    for (const auto& b : ahead_->full)
        if (b.newline) return true;
    return false;
}

std::optional<std::string_view> LineReader::next_view() {
    carry_.clear();
    std::string_view line;
    bool any = false;
    line_ascii_ = true;
    for (;;) {
        if (pos_ == len_ && !fill()) {
            // Bytes gathered before the end or a read error still come out as a line; the call
            // after that returns nothing.
            if (!any) return std::nullopt;
            line = carry_;
            break;
        }
        any = true;
        // ascii_ speaks for the whole block, so an ASCII line sharing one with other bytes counts
        // as not known.
        line_ascii_ = line_ascii_ && ascii_;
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
        // When one read ends in "ab" and the next brings "c", a line feed and "d", ab is kept here
        // and the next round makes it abc, with pos_ at d.
        carry_.append(start, len_ - pos_);
        pos_ = len_;
    }
    // Done after the pieces are joined, so a carriage return that ended the previous block is
    // found as well.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

std::optional<std::string> LineReader::next() {
    auto line = next_view();
    if (!line) return std::nullopt;
    return std::string(*line);
}

}  // namespace tovrin
