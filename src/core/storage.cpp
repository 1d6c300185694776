/*
 * Replaces files and reads them back through raw descriptors. A write makes the folder, sweeps out
 * abandoned temporary files, fills a new one and renames it over the target. The sweep learns the
 * writer's pid by parsing the name that temp_name_for() builds, so the two functions must agree on
 * the format. The one piece of shared state is an atomic counter that keeps names apart within the
 * process.
 */
#include "core/storage.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include "core/text.hpp"

namespace tovrin {

namespace {
std::atomic<std::uint64_t> COUNTER{0};

Status make_dirs(const fs::path& dir) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) {
        // A folder created meanwhile by another writer is fine.
        if (fs::is_directory(dir)) return {};
        return fail("could not create " + dir.string() + ": " + errno_text(ec.value()));
    }
    return {};
}
}  // namespace

std::string temp_name_for(const fs::path& target) {
    // Threads writing the same target at once draw different numbers, so their files do not
    // collide; the pid does the same between processes. Target a.json, pid 412 and count 7 give
    // .a.json.412.7.tmp.
    std::uint64_t n = COUNTER.fetch_add(1);
    return "." + utf8_lossy(target.filename().string()) + "." + std::to_string(::getpid()) + "." +
           std::to_string(n) + ".tmp";
}

std::optional<long> temp_file_owner(std::string_view name) {
    // ".<name>.<pid>.<counter>.tmp"
    if (name.size() < 9 || name[0] != '.' || !ends_with(name, ".tmp")) return std::nullopt;
    name.remove_suffix(4);
    // Cuts the last dot and the digits after it from the view. Working from the right lets the
    // target's own name hold dots: .a.json.412.7 gives up 7, then 412, and .a.json is left.
    auto digits_before_dot = [&](std::string_view& s) -> std::optional<std::string_view> {
        auto dot = s.rfind('.');
        if (dot == std::string_view::npos || dot + 1 == s.size() || s.size() - dot - 1 > 19) return std::nullopt;
        std::string_view d = s.substr(dot + 1);
        for (char c : d)
            if (c < '0' || c > '9') return std::nullopt;
        s = s.substr(0, dot);
        return d;
    };
    if (!digits_before_dot(name)) return std::nullopt;
    auto pid = digits_before_dot(name);
    // What is left is "." and the target's name.
    if (!pid || name.size() < 2 || pid->size() > 9) return std::nullopt;
    // At most nine digits reach this sum, so it cannot overflow even a 32-bit long.
    long n = 0;
    for (char c : *pid) n = n * 10 + (c - '0');
    // Zero must be refused, since kill() takes pid 0 as the caller's whole process group.
    if (n <= 0) return std::nullopt;
    return n;
}

std::size_t remove_stale_temps(const fs::path& dir) {
    DIR* d = ::opendir(dir.c_str());
    if (!d) return 0;
    const long self = static_cast<long>(::getpid());
    std::size_t removed = 0;
    while (dirent* e = ::readdir(d)) {
        auto pid = temp_file_owner(e->d_name);
        if (!pid || *pid == self) continue;
        // A process that still runs may be writing it; EPERM is a live process of another user.
        if (::kill(static_cast<pid_t>(*pid), 0) == 0 || errno != ESRCH) continue;
        struct stat st{};
        if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
        if (::unlinkat(::dirfd(d), e->d_name, 0) == 0) ++removed;
    }
    ::closedir(d);
    return removed;
}

int write_all(int fd, std::string_view bytes) {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return 0;
}

Status write_atomic(const fs::path& path, std::string_view bytes) { return write_atomic(path, bytes, {}); }

Status write_atomic(const fs::path& path, std::string_view bytes, const WriteOptions& opts) {
    fs::path dir = path.parent_path();
    if (dir.empty() || path == path.root_path()) return fail("no folder for " + path.string());
    if (opts.create_folders) TRY_VOID(make_dirs(dir));
    remove_stale_temps(dir);

    fs::path tmp = dir / temp_name_for(path);
    const std::string target = path.string();
    // The error number comes in by value, because close() and unlink() may change errno before the
    // message is built.
    auto failed = [&](int err, int fd) -> Status {
        if (fd >= 0) ::close(fd);
        ::unlink(tmp.c_str());
        if (opts.bare_errors) return fail(errno_text(err));
        return fail("could not write " + target + ": " + errno_text(err));
    };

    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return failed(errno, -1);
    if (int err = write_all(fd, bytes)) return failed(err, fd);
    // The data must be on disk before the rename, or a power cut could leave the target's name on
    // an empty or partial file.
    if (::fdatasync(fd) != 0) return failed(errno, fd);
    if (::rename(tmp.c_str(), path.c_str()) != 0) return failed(errno, fd);
    ::close(fd);
    return {};
}

Result<std::string> read_fd(int fd, std::size_t max) {
    std::string out;
    char buf[65536];
    while (out.size() < max) {
        // With max 70000 a full first read of 65536 leaves 4464 for the next, so no byte beyond
        // max is taken from the descriptor.
        ssize_t n = ::read(fd, buf, std::min(sizeof buf, max - out.size()));
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno_text(errno));
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

Result<std::string> read_file(const fs::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(errno_text(errno));
    auto out = read_fd(fd, std::numeric_limits<std::size_t>::max());
    ::close(fd);
    return out;
}

}  // namespace tovrin
