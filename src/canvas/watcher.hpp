// The platform's file-system watcher, as the canvas uses it: folders are watched with or
// without their sub-folders, and every change is reported to one handler as the paths it
// concerns. The Linux implementation sits on inotify (platform/fs_watcher_inotify.cpp).
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace tovrin::canvas {

namespace fs = std::filesystem;

// One report: the paths one change concerns, or an error of the watcher. A report with no
// paths and no error means the watcher lost track of some changes (its queue overflowed).
struct FsReport {
    std::vector<fs::path> paths;
    std::optional<std::string> error;
};

// Called on the watcher's own thread, one report at a time.
using FsHandler = std::function<void(const FsReport&)>;

class FsWatcher {
public:
    // Stops watching; when it returns the handler has been released and is never called again.
    virtual ~FsWatcher() = default;

    // Watches `folder`: with `recursive`, every file and folder below it at any depth, folders
    // created later included; without, the folder itself and the entries directly inside it.
    // The message is the watcher's own text.
    virtual Status watch(const fs::path& folder, bool recursive) = 0;
};

// The platform's watcher, owning `handler`.
Result<std::unique_ptr<FsWatcher>> make_fs_watcher(FsHandler handler);

}  // namespace tovrin::canvas
