// Checkpoints: snapshots of the project folder's files kept as commits that only their own
// ref, refs/tovrin/checkpoints/<thread>/<turn>, names. A snapshot is built through a temporary
// index, so the person's index, HEAD, branches and files stay exactly as they were. Restore
// puts the files back after taking a backup checkpoint. The folder .tovrin stays out of all of it.
// These git calls wait without a time limit.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "model/record.hpp"

namespace tovrin::vcs::checkpoints {

namespace fs = std::filesystem;

inline constexpr std::string_view kPrefix = "refs/tovrin/checkpoints/";

// `git -C <folder> <args>` with PATH = child_path(), GIT_TERMINAL_PROMPT=0 and the given
// variables, waiting as long as it takes. Errors: "could not run git: {error}" or git's
// trimmed standard error.
Result<std::string> run(const fs::path& folder, const std::vector<std::string>& args,
                        const std::vector<std::pair<std::string, std::string>>& vars = {});

// 1 to 81 bytes of ASCII letters, digits, ".", "_", "-"; begins with a letter or digit; no "..".
bool plain_name(std::string_view name);
// The thread and turn of a checkpoint ref, or "not a checkpoint: {ref}".
Result<std::pair<std::string, std::string>> parse_ref(std::string_view ref);
// Whitespace runs made one space, the ends trimmed, cut to 200 characters.
std::string clean_label(std::string_view label);

struct Checkpoint {
    std::string ref;
    std::string thread;
    std::string turn;
    std::string sha;
    std::string at;
    std::string label;
};

// Takes a checkpoint of the folder's files; one with the same thread and turn is replaced.
Result<Checkpoint> create(const fs::path& folder, const std::string& thread, const std::string& turn,
                          const std::optional<std::string>& label);
// Newest first; only that thread's when one is named. Git failures give an empty list.
Result<std::vector<Checkpoint>> list(const fs::path& folder, const std::optional<std::string>& thread);

// The backup checkpoint a restore takes first, in the thread of the restored checkpoint: turn
// "before-restore-<date>T<time>.<milliseconds>" of `at_ms`, with "-2", "-3"... when that name is
// taken (an existing checkpoint is never replaced), label "before restoring <thread>/<turn>".
Result<Checkpoint> backup(const fs::path& folder, const std::string& thread, const std::string& restored,
                          std::int64_t at_ms);

struct RestoreOutcome {
    std::string ref;
    std::optional<std::string> backup;
    std::vector<std::string> removed;
};

// Puts the folder's files back to the checkpoint after a backup checkpoint of the present
// state; refuses while files changed since the last commit unless forced. Untracked files the
// checkpoint lacks are deleted; `removed` lists those actually deleted, in byte order.
Result<RestoreOutcome> restore(const fs::path& folder, const std::string& ref, bool force);

}  // namespace tovrin::vcs::checkpoints

namespace tovrin::model {
template <>
struct Fields<vcs::checkpoints::Checkpoint> {
    using C = vcs::checkpoints::Checkpoint;
    static constexpr std::string_view name = "Checkpoint";
    static constexpr auto list =
        std::tuple{required("ref", &C::ref), required("thread", &C::thread), required("turn", &C::turn),
                   required("sha", &C::sha), required("at", &C::at),         required("label", &C::label)};
};
template <>
struct Fields<vcs::checkpoints::RestoreOutcome> {
    using R = vcs::checkpoints::RestoreOutcome;
    static constexpr std::string_view name = "RestoreOutcome";
    static constexpr auto list =
        std::tuple{required("ref", &R::ref), nullable("backup", &R::backup), required("removed", &R::removed)};
};
}  // namespace tovrin::model
