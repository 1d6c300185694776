// Files the application owns are replaced whole: a hidden temporary file in the same folder,
// synced to disk and renamed over the target, so a reader sees the old or the new content.
#pragma once

#include <atomic>
#include <concepts>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "core/result.hpp"

namespace tovrin {

namespace fs = std::filesystem;

// ".<name>.<pid>.<counter>.tmp" beside the target; the counter advances once per call.
std::string temp_name_for(const fs::path& target);

// The pid in a temporary file name made by temp_name_for, or none for any other name.
std::optional<long> temp_file_owner(std::string_view name);

// Removes from `dir` (not its sub-folders) the temporary files of writes whose process is gone:
// a process killed in the middle of a write leaves its temporary file behind. Files of this
// process and of live processes stay. Answers how many were removed.
std::size_t remove_stale_temps(const fs::path& dir);

struct WriteOptions {
    // Creates missing folders of the path first.
    bool create_folders = true;
    // A failure's message is the system's text alone, without "could not write <path>: ".
    bool bare_errors = false;
};

// Every write first clears the folder of temporary files left by writers that are gone.
Status write_atomic(const fs::path& path, std::string_view bytes);
Status write_atomic(const fs::path& path, std::string_view bytes, const WriteOptions& opts);

// Pretty JSON (two-space indent) with a trailing line feed, written with write_atomic; either
// kind of document (ordered or not).
template <class Doc>
    requires std::same_as<Doc, OJson> || std::same_as<Doc, Json>
Status write_json(const fs::path& path, const Doc& value) {
    std::string text;
    try {
        text = dump_pretty(value);
    } catch (const std::exception& e) {
        return fail(e.what());
    }
    return write_atomic(path, text);
}

// Writes all of `bytes` to a descriptor, retrying interrupted and partial writes; answers 0
// or the errno of the write that failed.
int write_all(int fd, std::string_view bytes);

// Reads a whole file; the message carries the system's text.
Result<std::string> read_file(const fs::path& path);
// Reads from an open descriptor until its end or `max` bytes; the message carries the
// system's text. The descriptor stays open.
Result<std::string> read_fd(int fd, std::size_t max);

}  // namespace tovrin
