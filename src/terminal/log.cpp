#include "terminal/log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <thread>
#include <tuple>

#include "core/clock.hpp"
#include "core/json.hpp"
#include "core/storage.hpp"
#include "core/text.hpp"
#include "terminal/threads.hpp"

namespace tovrin::terminal {

struct LogState {
    std::optional<std::uint64_t> prev_start;
    std::uint64_t start = 0;
    std::string pending;
    std::uint64_t writing = 0;  // bytes taken out of `pending` by the flush in progress
    std::uint64_t size = 0;
    bool flush_scheduled = false;
    std::uint64_t end() const { return start + size + writing + pending.size(); }
};

struct LogShared {
    LogPaths paths;
    std::chrono::milliseconds flush_delay;
    std::uint64_t log_cap;
    // Flushes run one at a time under `io`; `mu` guards the state and is never held across
    // file operations, so appends (the output reader) never wait for the disk.
    std::mutex io;
    std::mutex mu;
    LogState st;

    void flush();
    bool rotate(std::uint64_t start, std::uint64_t size);
};

namespace {

void report(const std::string& line) { std::fputs(line.c_str(), stderr); }

// Writes all bytes; answers how many were written and the error number of a failure (0 if none).
std::pair<std::size_t, int> write_fd(int fd, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return {done, errno};
        }
        done += static_cast<std::size_t>(n);
    }
    return {done, 0};
}

bool continuation(unsigned char b) { return b >= 0x80 && b < 0xC0; }

}  // namespace

LogPaths log_paths(const fs::path& folder) {
    return {folder / "terminal.log", folder / "terminal.log.1", folder / "terminal.log.json"};
}

std::uint64_t size_of(const fs::path& path) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) return 0;
    return static_cast<std::uint64_t>(st.st_size);
}

Offsets read_offsets(const fs::path& path) {
    auto text = read_file(path);
    if (!text) return {};
    auto v = parse_json(*text);
    if (!v || !v->is_object()) return {};
    auto integer = [&](const char* key) -> std::optional<std::uint64_t> {
        auto it = v->find(key);
        if (it == v->end()) return std::nullopt;
        if (it->is_number_unsigned()) return it->get<std::uint64_t>();
        if (it->is_number_integer() && it->get<std::int64_t>() >= 0)
            return static_cast<std::uint64_t>(it->get<std::int64_t>());
        return std::nullopt;
    };
    auto start = integer("start");
    if (!start) return {};
    return {integer("prevStart"), *start};
}

Result<std::string> read_slice(const fs::path& path, std::uint64_t offset, std::uint64_t len) {
    if (len == 0) return std::string();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return std::string();
        return fail(errno_text(errno));
    }
    Result<std::string> out = ::lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0
                                  ? Result<std::string>(fail(errno_text(errno)))
                                  : read_fd(fd, static_cast<std::size_t>(len));
    ::close(fd);
    return out;
}

namespace {

// One look at the files: the window of at most `max` bytes that ends at the log's end.
Result<std::pair<std::string, std::uint64_t>> read_window(const LogPaths& paths, std::uint64_t max) {
    Offsets offs = read_offsets(paths.offsets);
    std::uint64_t start = offs.start;
    std::uint64_t size = size_of(paths.log);
    // A damaged offsets file that puts the previous file after the current one names no
    // usable earlier output.
    bool has_prev = offs.prev_start.has_value() && offs.prev_start.value() <= start;
    std::uint64_t prev_start = has_prev ? offs.prev_start.value() : start;
    std::uint64_t prev_size = has_prev ? size_of(paths.prev) : 0;

    std::uint64_t total = start + size;
    std::uint64_t from = max > total ? 0 : total - max;
    from = std::min(std::max(from, prev_start), total);
    std::uint64_t want = std::min(total - from, max);

    std::string bytes;
    if (want > 0 && from < start && has_prev) {
        std::uint64_t at = from - prev_start;
        std::uint64_t avail = prev_size > at ? prev_size - at : 0;
        std::uint64_t n = std::min({avail, start - from, want});
        auto part = read_slice(paths.prev, at, n);
        if (!part) return part.take_error();
        if (part->size() == start - from) {
            bytes = std::move(*part);
            want -= bytes.size();
        } else {
            // The earlier file is missing or short: what it lacked cannot be shown, so the
            // window begins with the current file instead of stopping at the gap.
            from = start;
            want = std::min(size, max);
        }
    }
    if (want > 0) {
        std::uint64_t pos = from + bytes.size();
        auto part = read_slice(paths.log, pos - start, want);
        if (!part) return part.take_error();
        bytes += *part;
    }
    return std::make_pair(std::move(bytes), from);
}

}  // namespace

Result<Replay> replay_files(const LogPaths& paths, std::uint64_t max) {
    Result<std::pair<std::string, std::uint64_t>> window = fail("");
    for (int attempt = 0; attempt < 3; ++attempt) {
        window = read_window(paths, max);
        if (window) break;
    }
    if (!window) return window.take_error();
    const std::string& b = window->first;
    std::uint64_t from = window->second;

    std::size_t head = 0;
    while (head < 3 && head < b.size() && continuation(static_cast<unsigned char>(b[head]))) ++head;
    std::size_t end = b.size();
    for (std::size_t k = 1; k <= 4 && k <= b.size(); ++k) {
        std::size_t i = b.size() - k;
        auto c = static_cast<unsigned char>(b[i]);
        if (continuation(c)) continue;
        std::size_t need = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        if (need > k) end = i;
        break;
    }
    std::size_t stop = std::max(end, head);
    return Replay{utf8_lossy(std::string_view(b).substr(head, stop - head)), from + stop};
}

Result<LogWriter> LogWriter::open(const fs::path& folder, std::chrono::milliseconds flush_delay,
                                  std::uint64_t log_cap) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec && !fs::is_directory(folder))
        return fail("could not open the terminal log: " + errno_text(ec.value()));
    auto s = std::make_shared<LogShared>();
    s->paths = log_paths(folder);
    s->flush_delay = flush_delay;
    s->log_cap = log_cap;
    Offsets offs = read_offsets(s->paths.offsets);
    s->st.prev_start = offs.prev_start;
    s->st.start = offs.start;
    s->st.size = size_of(s->paths.log);
    LogWriter w(std::move(s));
    if (w.end_offset() > 0)
        w.append("\r\n\x1b[2m[restarted " + iso_from_ms(std::max<std::int64_t>(now_ms(), 0)) +
                 "]\x1b[0m\r\n");
    return w;
}

std::uint64_t LogWriter::append(std::string_view bytes) {
    std::lock_guard lk(s_->mu);
    auto& st = s_->st;
    st.pending.append(bytes);
    if (!st.pending.empty() && !st.flush_scheduled) {
        st.flush_scheduled = true;
        auto shared = s_;
        if (!start_detached("terminal-log", [shared] {
                std::this_thread::sleep_for(shared->flush_delay);
                shared->flush();
            }))
            st.flush_scheduled = false;
    }
    return st.end();
}

std::uint64_t LogWriter::end_offset() const {
    std::lock_guard lk(s_->mu);
    return s_->st.end();
}

void LogWriter::flush_now() { s_->flush(); }

void LogShared::flush() {
    std::lock_guard io_lock(io);
    std::string bytes;
    std::uint64_t start, size;
    {
        std::lock_guard lk(mu);
        st.flush_scheduled = false;
        if (st.pending.empty()) return;
        bytes = std::move(st.pending);
        st.pending.clear();
        st.writing = bytes.size();
        start = st.start;
        size = st.size;
    }
    // Only a flush changes `start` and `size`, and flushes do not overlap.
    if (size > 0 && size + bytes.size() > log_cap && rotate(start, size)) {
        std::lock_guard lk(mu);
        st.prev_start = start;
        st.start = start + size;
        st.size = 0;
    }

    std::size_t written = 0;
    int err = 0;
    int fd = ::open(paths.log.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        err = errno;
    } else {
        std::tie(written, err) = write_fd(fd, bytes);
        ::close(fd);
    }
    {
        // What reached the file counts, so offsets keep matching the file's length.
        std::lock_guard lk(mu);
        st.size += written;
        st.writing = 0;
    }
    if (err != 0)
        report("[terminal] could not write " + paths.log.string() + ": " + errno_text(err) + "\n");
}

// Moves terminal.log to terminal.log.1 and records the new offsets. The new offsets are
// written first and put in place last, so a failure at any step leaves files and offsets as
// they were (the log then simply grows past its cap).
bool LogShared::rotate(std::uint64_t start, std::uint64_t size) {
    std::uint64_t next_start = start + size;
    fs::path tmp = paths.offsets;
    tmp += ".tmp";
    OJson offsets = OJson::object();
    offsets["prevStart"] = start;
    offsets["start"] = next_start;
    std::string text = dump_compact(offsets);

    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    bool ok = fd >= 0 && write_fd(fd, text).second == 0;
    if (fd >= 0) ok = (::close(fd) == 0) && ok;
    if (!ok) {
        ::unlink(tmp.c_str());
        report("[terminal] could not write " + paths.offsets.string() + "\n");
        return false;
    }
    // The old previous file goes first: renaming over an existing file would make the file
    // system write the log out at once (a replace-by-rename safeguard meant for documents),
    // which a busy terminal pays for on every rotation.
    ::unlink(paths.prev.c_str());
    if (::rename(paths.log.c_str(), paths.prev.c_str()) != 0) {
        report("[terminal] could not rotate " + paths.log.string() + ": " + errno_text(errno) + "\n");
        ::unlink(tmp.c_str());
        return false;
    }
    if (::rename(tmp.c_str(), paths.offsets.c_str()) != 0) {
        report("[terminal] could not write " + paths.offsets.string() + "\n");
        ::unlink(tmp.c_str());
        // Put the log back; the old offsets stay true for it.
        ::rename(paths.prev.c_str(), paths.log.c_str());
        return false;
    }
    return true;
}

}  // namespace tovrin::terminal
