#include "core/reaper.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <mutex>
#include <set>
#include <thread>

#include "core/storage.hpp"

namespace tovrin::proc {

using namespace std::chrono_literals;

namespace {

std::mutex g_owned_mu;
std::set<pid_t> g_owned;
std::atomic<std::uint64_t> g_next_family{1};

struct Stat {
    pid_t pid = 0;
    char state = '?';
    pid_t ppid = 0;
    pid_t pgrp = 0;
};

// Fields of /proc/<pid>/stat: the name in parentheses may hold anything, so the fields are read
// after its last ")".
std::optional<Stat> read_stat(pid_t pid) {
    std::string path = "/proc/" + std::to_string(pid) + "/stat";
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    auto text = read_fd(fd, 4096);
    ::close(fd);
    if (!text) return std::nullopt;
    auto close = text->rfind(')');
    if (close == std::string::npos) return std::nullopt;
    Stat s;
    s.pid = pid;
    int ppid = 0, pgrp = 0;
    char state = '?';
    if (std::sscanf(text->c_str() + close + 1, " %c %d %d", &state, &ppid, &pgrp) != 3) return std::nullopt;
    s.state = state;
    s.ppid = ppid;
    s.pgrp = pgrp;
    return s;
}

std::vector<pid_t> all_pids() {
    std::vector<pid_t> out;
    DIR* d = ::opendir("/proc");
    if (!d) return out;
    while (dirent* e = ::readdir(d)) {
        char* end = nullptr;
        long n = std::strtol(e->d_name, &end, 10);
        if (n > 0 && end && *end == '\0') out.push_back(static_cast<pid_t>(n));
    }
    ::closedir(d);
    return out;
}

// The process's children as its threads list them (each child under the thread that started it
// or was handed it), without a look at every process of the machine; every process when the
// lists cannot be read. A list may miss a child that comes or goes while it is read.
std::vector<pid_t> children_or_all() {
    DIR* d = ::opendir("/proc/self/task");
    if (!d) return all_pids();
    std::vector<pid_t> out;
    bool listed = false;
    while (dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.') continue;
        std::string path = std::string("/proc/self/task/") + e->d_name + "/children";
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        auto text = read_fd(fd, 1 << 20);
        ::close(fd);
        if (!text) continue;
        listed = true;
        const char* p = text->c_str();
        for (char* end = nullptr;; p = end) {
            long n = std::strtol(p, &end, 10);
            if (end == p) break;
            if (n > 0) out.push_back(static_cast<pid_t>(n));
        }
    }
    ::closedir(d);
    return listed ? out : all_pids();
}

bool owned(pid_t pid) {
    std::lock_guard lk(g_owned_mu);
    return g_owned.count(pid) > 0;
}

// The value of the family variable in a process's starting environment, or "".
std::string family_of(pid_t pid) {
    std::string path = "/proc/" + std::to_string(pid) + "/environ";
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    auto text = read_fd(fd, 1 << 20);
    ::close(fd);
    if (!text) return {};
    const std::string key = std::string(kFamilyVar) + "=";
    std::size_t pos = 0;
    while (pos < text->size()) {
        std::size_t end = text->find('\0', pos);
        if (end == std::string::npos) end = text->size();
        if (text->compare(pos, key.size(), key) == 0) return text->substr(pos + key.size(), end - pos - key.size());
        pos = end + 1;
    }
    return {};
}

bool alive(const Stat& s) { return s.state != 'Z' && s.state != 'X'; }

// Zombie children seen by the previous sweep of the reaper thread.
void reaper_loop() {
    std::set<pid_t> seen;
    const pid_t self = ::getpid();
    for (;;) {
        std::this_thread::sleep_for(500ms);
        std::set<pid_t> now;
        for (pid_t pid : children_or_all()) {
            auto s = read_stat(pid);
            if (!s || s->ppid != self || alive(*s) || owned(pid)) continue;
            // An ended child that another part of the process started (a library's helper) is
            // reaped by its owner within moments; one still there a sweep later was adopted.
            if (seen.count(pid)) {
                int st;
                ::waitpid(pid, &st, WNOHANG);
            } else {
                now.insert(pid);
            }
        }
        seen = std::move(now);
    }
}

}  // namespace

std::string new_family() {
    return std::to_string(::getpid()) + "-" + std::to_string(g_next_family.fetch_add(1));
}

void become_subreaper() {
    static std::once_flag once;
    std::call_once(once, [] {
        ::prctl(PR_SET_CHILD_SUBREAPER, 1);
        try {
            std::thread(reaper_loop).detach();
        } catch (const std::system_error&) {
            // Without the thread, adopted processes are still reaped when they are ended.
        }
    });
}

void register_child(pid_t pid) {
    std::lock_guard lk(g_owned_mu);
    g_owned.insert(pid);
}

void unregister_child(pid_t pid) {
    std::lock_guard lk(g_owned_mu);
    g_owned.erase(pid);
}

std::size_t reap_adopted(const std::vector<pid_t>& only, pid_t group) {
    const pid_t self = ::getpid();
    const bool all = only.empty() && group <= 0;
    const std::set<pid_t> listed(only.begin(), only.end());
    std::size_t n = 0;
    for (pid_t pid : all_pids()) {
        auto s = read_stat(pid);
        if (!s || s->ppid != self || alive(*s) || owned(pid)) continue;
        if (!all && !listed.count(pid) && !(group > 0 && s->pgrp == group)) continue;
        int st;
        if (::waitpid(pid, &st, WNOHANG) == pid) ++n;
    }
    return n;
}

std::vector<pid_t> family_members(const std::string& tag, bool prefix) {
    std::vector<pid_t> out;
    if (tag.empty()) return out;
    const pid_t self = ::getpid();
    for (pid_t pid : all_pids()) {
        if (pid == self) continue;
        auto s = read_stat(pid);
        if (!s || !alive(*s)) continue;
        std::string f = family_of(pid);
        if (f.empty()) continue;
        if (prefix ? f.compare(0, tag.size(), tag) == 0 : f == tag) out.push_back(pid);
    }
    return out;
}

std::vector<pid_t> group_members(pid_t pg) {
    std::vector<pid_t> out;
    if (pg <= 0) return out;
    for (pid_t pid : all_pids()) {
        auto s = read_stat(pid);
        if (s && alive(*s) && s->pgrp == pg && pid != ::getpid()) out.push_back(pid);
    }
    return out;
}

namespace {

// Signals the members until none is left; ended ones this process adopted (those signalled and
// members of `pg`) are reaped on the way, so none is left as a zombie either.
bool end_members(const std::function<std::vector<pid_t>()>& members, pid_t pg, int first,
                 std::chrono::milliseconds grace) {
    std::set<pid_t> signalled;
    auto reap = [&] { reap_adopted(std::vector<pid_t>(signalled.begin(), signalled.end()), pg); };
    auto send = [&](int sig) {
        auto now = members();
        for (pid_t pid : now) {
            ::kill(pid, sig);
            signalled.insert(pid);
        }
        reap();
        return now.empty();
    };
    using clock = std::chrono::steady_clock;
    if (send(first)) return true;
    auto until = clock::now() + grace;
    while (clock::now() < until) {
        std::this_thread::sleep_for(20ms);
        reap();
        if (members().empty()) {
            reap();
            return true;
        }
    }
    // Whatever is left, and whatever it starts meanwhile, is killed until none is left.
    until = clock::now() + 2 * grace;
    for (;;) {
        if (send(SIGKILL)) return true;
        if (clock::now() >= until) return false;
        std::this_thread::sleep_for(20ms);
    }
}

}  // namespace

bool end_family(const std::string& tag, pid_t pg, int first, std::chrono::milliseconds grace) {
    return end_members(
        [&] {
            std::set<pid_t> all;
            for (pid_t p : family_members(tag)) all.insert(p);
            for (pid_t p : group_members(pg)) all.insert(p);
            return std::vector<pid_t>(all.begin(), all.end());
        },
        pg, first, grace);
}

bool end_all_families(std::chrono::milliseconds grace) {
    const std::string mine = std::to_string(::getpid()) + "-";
    // Children this process still owns are left to their owners (the terminal host and the
    // tracked groups were stopped before); everything else that carries a tag goes.
    auto members = [&] {
        std::vector<pid_t> out;
        const pid_t self = ::getpid();
        for (pid_t pid : family_members(mine, true)) {
            // Up the tree: below a child still owned it is left to that child's owner.
            bool below_owned = false;
            for (pid_t p = pid, hops = 0; p > 1 && p != self && hops < 64; ++hops) {
                if (owned(p)) {
                    below_owned = true;
                    break;
                }
                auto st = read_stat(p);
                if (!st) break;
                p = st->ppid;
            }
            if (!below_owned) out.push_back(pid);
        }
        return out;
    };
    bool done = end_members(members, 0, SIGTERM, grace);
    reap_adopted();
    return done;
}

}  // namespace tovrin::proc
