// The file-system watcher on Linux: one inotify instance and one reader thread per watcher.
// inotify watches single folders, so a recursive watch walks the tree and adds every folder
// below it, and adds new folders as their creation (or arrival by rename) is reported.
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "canvas/watcher.hpp"
#include "core/text.hpp"

namespace tovrin::canvas {

namespace {

// Overflow and "ignored" notices are not listed because the kernel sends them whatever the mask
// says.
constexpr std::uint32_t kEvents = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM |
                                  IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;

// Callers add watches on their own threads while the reader thread handles events; mu_ guards
// dirs_ between them. The handler runs on the reader thread without mu_ held, so it may call
// watch, but it must not destroy the watcher, which would make the thread join itself.
class InotifyWatcher final : public FsWatcher {
public:
    InotifyWatcher(int fd, int wake, FsHandler handler)
        : fd_(fd), wake_(wake), handler_(std::move(handler)) {}

    // Wakes the reader, joins it and closes the descriptors last; closed earlier, their numbers
    // could be reused while the thread still polls them. The thread is not joinable when start
    // failed.
    ~InotifyWatcher() override {
        if (thread_.joinable()) {
            std::uint64_t one = 1;
            while (::write(wake_, &one, sizeof one) < 0 && errno == EINTR) {
            }
            thread_.join();
        }
        ::close(fd_);
        ::close(wake_);
        handler_ = nullptr;
    }

    void start() { thread_ = std::thread([this] { run(); }); }

    Status watch(const fs::path& folder, bool recursive) override {
        // Taken before the watch is added, so an event that arrives at once waits in handle until
        // its entry is in dirs_ instead of being dropped as unknown.
        std::lock_guard lk(mu_);
        // The folder itself is followed when it is a link; folders found below it are not.
        int wd = ::inotify_add_watch(fd_, folder.c_str(), kEvents | IN_ONLYDIR);
        if (wd < 0) return fail("could not watch " + folder.string() + ": " + errno_text(errno));
        // inotify returns the same number for a folder it already watches, so a second call
        // replaces the entry and its recursive flag.
        dirs_[wd] = Dir{folder, recursive};
        if (recursive) return add_below(folder);
        return {};
    }

private:
    struct Dir {
        fs::path path;
        bool recursive = false;
    };

    // Adds every folder below `top` (mu_ held). Folders that vanish meanwhile or cannot be
    // opened are skipped; running out of watches is a failure.
    Status add_below(const fs::path& top) {
        std::error_code ec;
        fs::recursive_directory_iterator it(top, fs::directory_options::skip_permission_denied, ec);
        for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            std::error_code sec;
            // is_directory follows links, hence the second test; skipping links keeps the walk
            // inside the tree and out of cycles.
            if (!it->is_directory(sec) || it->is_symlink(sec)) continue;
            // The folder is watched before the iterator opens it, so a subfolder created meanwhile
            // is either listed by the walk or reported as an event.
            Status s = add_one(it->path());
            if (!s) return s;
        }
        return {};
    }

    Status add_one(const fs::path& dir) {
        int wd = ::inotify_add_watch(fd_, dir.c_str(), kEvents | IN_ONLYDIR | IN_DONT_FOLLOW);
        if (wd < 0) {
            // Saved at once, because later calls may overwrite errno.
            int err = errno;
            if (err == ENOENT || err == ENOTDIR || err == EACCES) return {};
            return fail("could not watch " + dir.string() + ": " + errno_text(err));
        }
        dirs_[wd] = Dir{dir, true};
        return {};
    }

    // Forgets the watches of `dir` and of every folder below it (mu_ held).
    void remove_below(const fs::path& dir) {
        for (auto& [wd, d] : dirs_) {
            auto rel = d.path.lexically_relative(dir);
            // For dir /a/b, the path /a/b/c gives "c" and /a/b gives ".", so both go; /a/bc gives
            // "../bc" and stays. Entries are not erased here: the kernel answers with IN_IGNORED,
            // and handle erases them then.
            if (!rel.empty() && *rel.begin() != "..") ::inotify_rm_watch(fd_, wd);
        }
    }

    void run() {
        alignas(inotify_event) char buf[64 * 1024];
        pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_, POLLIN, 0}};
        for (;;) {
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                report({{}, "could not wait for file changes: " + errno_text(errno)});
                return;
            }
            // Checked before the event descriptor, so shutdown wins over pending events.
            if (fds[1].revents) return;
            if (!(fds[0].revents & POLLIN)) continue;
            ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n < 0) {
                if (errno == EINTR || errno == EAGAIN) continue;
                report({{}, "could not read file changes: " + errno_text(errno)});
                return;
            }
            for (char* p = buf; p < buf + n;) {
                auto* ev = reinterpret_cast<inotify_event*>(p);
                // Records vary in length: len counts the name with its padding and is 0 when there
                // is no name.
                p += sizeof(inotify_event) + ev->len;
                handle(*ev);
            }
        }
    }

    void handle(const inotify_event& ev) {
        // Tested first because an overflow belongs to no watch and carries wd -1. The empty report
        // says that changes were lost without naming a path.
        if (ev.mask & IN_Q_OVERFLOW) {
            report({});
            return;
        }
        fs::path path;
        Status added;
        {
            std::lock_guard lk(mu_);
            auto it = dirs_.find(ev.wd);
            if (it == dirs_.end()) return;
            if (ev.mask & IN_IGNORED) {
                dirs_.erase(it);
                return;
            }
            const Dir d = it->second;
            // In a watched /p, an event named a.txt becomes /p/a.txt; an event without a name
            // concerns /p itself.
            path = ev.len > 0 ? d.path / ev.name : d.path;
            if (d.recursive && (ev.mask & IN_ISDIR) && ev.len > 0) {
                if (ev.mask & IN_MOVED_FROM) remove_below(path);
                if (ev.mask & (IN_CREATE | IN_MOVED_TO)) {
                    added = add_one(path);
                    if (added) added = add_below(path);
                }
            }
        }
        // Reported after the lock is released. A failed watch does not hide the change: the path
        // is still reported next.
        if (!added) report({{}, added.error()});
        report({{std::move(path)}, std::nullopt});
    }

    void report(const FsReport& r) {
        if (handler_) handler_(r);
    }

    int fd_;
    int wake_;
    FsHandler handler_;
    std::thread thread_;
    std::mutex mu_;
    std::unordered_map<int, Dir> dirs_;
};

}  // namespace

Result<std::unique_ptr<FsWatcher>> make_fs_watcher(FsHandler handler) {
    int fd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (fd < 0) return fail(errno_text(errno));
    int wake = ::eventfd(0, EFD_CLOEXEC);
    if (wake < 0) {
        int err = errno;
        ::close(fd);
        return fail(errno_text(err));
    }
    // From here the watcher owns both descriptors, so the error return below closes them through
    // its destructor.
    auto w = std::make_unique<InotifyWatcher>(fd, wake, std::move(handler));
    try {
        w->start();
    } catch (const std::system_error& e) {
        return fail(e.what());
    }
    return std::unique_ptr<FsWatcher>(std::move(w));
}

}  // namespace tovrin::canvas
