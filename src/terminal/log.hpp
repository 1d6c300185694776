// A terminal node's output log: raw bytes in terminal.log, the file before the last rotation
// in terminal.log.1, and where each begins in terminal.log.json. Offsets count every byte ever
// written to the node's log, across rotations and restarts.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "terminal/records.hpp"

namespace tovrin::terminal {

namespace fs = std::filesystem;

struct LogPaths {
    fs::path log;      // terminal.log
    fs::path prev;     // terminal.log.1
    fs::path offsets;  // terminal.log.json
};
LogPaths log_paths(const fs::path& node_folder);
// The file's length; 0 when it cannot be read.
std::uint64_t size_of(const fs::path& path);

struct Offsets {
    std::optional<std::uint64_t> prev_start;
    std::uint64_t start = 0;
};
// Lenient: an unreadable or damaged file reads as no rotation.
Offsets read_offsets(const fs::path& path);

// At most `len` bytes of a file from `offset`; a missing file reads as empty.
Result<std::string> read_slice(const fs::path& path, std::uint64_t offset, std::uint64_t len);

// The last `max` bytes (at most) of the output on disk, cut to whole UTF-8 characters.
Result<Replay> replay_files(const LogPaths& paths, std::uint64_t max);

struct LogShared;

// A live session's handle on its node's log. Appends are buffered and written by a short
// "terminal-log" thread after the flush delay, in one write per flush.
class LogWriter {
public:
    // Opens the log of a node for a starting session; a log that already holds output gets
    // the restart marker.
    static Result<LogWriter> open(const fs::path& node_folder, std::chrono::milliseconds flush_delay,
                                  std::uint64_t log_cap);

    // Queues bytes; answers the log offset just after them.
    std::uint64_t append(std::string_view bytes);
    std::uint64_t end_offset() const;
    // Writes what is queued now, rotating first when the log would pass its cap.
    void flush_now();

private:
    explicit LogWriter(std::shared_ptr<LogShared> s) : s_(std::move(s)) {}
    std::shared_ptr<LogShared> s_;
};

}  // namespace tovrin::terminal
