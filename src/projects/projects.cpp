#include "projects/projects.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <limits>
#include <optional>
#include <mutex>

#include "core/base64.hpp"
#include "core/env.hpp"
#include "core/paths.hpp"
#include "core/storage.hpp"
#include "core/text.hpp"
#include "model/layout.hpp"
#include "vcs/git.hpp"

namespace tovrin::projects {

namespace {

// Serialises every read-change-write of the recent list in this process.
std::mutex g_recent_mu;

// The code point starting at s[i] (valid UTF-8, as JSON text is), advancing i past it.
char32_t next_code_point(std::string_view s, std::size_t& i) {
    auto b = static_cast<unsigned char>(s[i]);
    int len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    for (int k = 1; k < len && i + k < s.size(); ++k)
        cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += static_cast<std::size_t>(len);
    return cp;
}

// The Unicode White_Space characters.
bool is_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

std::string_view trim_unicode(std::string_view s) {
    std::size_t start = 0, end = 0, i = 0;
    bool seen = false;
    while (i < s.size()) {
        std::size_t at = i;
        char32_t c = next_code_point(s, i);
        if (is_space(c)) continue;
        if (!seen) start = at;
        seen = true;
        end = i;
    }
    return seen ? s.substr(start, end - start) : std::string_view{};
}

std::string trim_char(std::string s, char c) {
    std::size_t a = s.find_first_not_of(c);
    if (a == std::string::npos) return {};
    std::size_t b = s.find_last_not_of(c);
    return s.substr(a, b - a + 1);
}

fs::path candidate(const fs::path& dir, const std::string& folder, int n) {
    return n == 1 ? dir / folder : dir / (folder + "-" + std::to_string(n));
}

// Claims the first free candidate folder with an exclusive create, so two workspaces made at
// the same moment never share a folder. Anything already at a candidate path (a folder, a
// file, a symbolic link, also a dangling one) moves on to the next number.
Result<fs::path> claim_folder(const fs::path& dir, const std::string& folder) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec && !fs::is_directory(dir))
        return fail("could not create " + utf8_lossy(candidate(dir, folder, 1).string()) + ": " +
                    errno_text(ec.value()));
    for (int n = 1;; ++n) {
        fs::path cand = candidate(dir, folder, n);
        if (::mkdir(cand.c_str(), 0777) == 0) return cand;
        if (errno != EEXIST) return fail("could not create " + utf8_lossy(cand.string()) + ": " + errno_text(errno));
    }
}

// A repository on branch main with one commit of everything in the folder. Nothing is reported:
// a workspace without git, or without a commit, is still a workspace.
void first_commit(const fs::path& folder) {
    if (!vcs::git(folder, {"init", "-q", "-b", "main"}) && !vcs::git(folder, {"init", "-q"})) return;
    if (!vcs::git(folder, {"add", "-A"})) return;
    if (vcs::git(folder, {"commit", "-q", "-m", "New workspace"})) return;
    auto email = vcs::git(folder, {"config", "user.email"});
    bool need_identity = !(email && !trim(*email).empty());
    std::vector<std::string> args = {"-c", "commit.gpgsign=false"};
    if (need_identity) {
        args.insert(args.end(), {"-c", "user.name=Tovrin", "-c", std::string("user.email=") + kFallbackEmail});
    }
    args.insert(args.end(), {"commit", "-q", "-m", "New workspace"});
    (void)vcs::git(folder, args);
}

}  // namespace

namespace {

constexpr const char* kRecentFile = "recent-projects.json";

// The list in a recent-projects file's text; none when it is not one.
std::vector<Project> parse_recent(std::string_view text) {
    if (!is_valid_utf8(text)) return {};
    auto json = parse_json(text);
    if (!json) return {};
    auto list = from_json<std::vector<Project>>(*json);
    if (!list) return {};
    return std::move(list).value();
}

// A file as stat sees it: a rewrite (a new file renamed over it, or a write in place) changes
// at least one of these.
struct FileIdentity {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = -1;
    timespec mtime{}, ctime{};

    static FileIdentity of(const struct stat& st) { return {st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim}; }
    bool operator==(const FileIdentity& o) const {
        auto same = [](const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; };
        return dev == o.dev && ino == o.ino && size == o.size && same(mtime, o.mtime) && same(ctime, o.ctime);
    }
};

// The recent list last read, kept with the identity of the file it came from: while the file
// stays the same, listing the recent projects costs one stat instead of reading and parsing it.
struct RecentCache {
    std::mutex mu;
    std::string path;
    FileIdentity id;
    std::vector<Project> list;
};
RecentCache g_recent_cache;

void forget_cached_recent() {
    std::lock_guard lk(g_recent_cache.mu);
    g_recent_cache.path.clear();
}

// Whether the file's last change is far enough in the past that any later change gets a newer
// change time. File systems stamp changes with a coarse clock (one scheduler tick at most, ten
// milliseconds): a change in the same tick as the last one would look like no change at all.
bool settled(const struct stat& st) {
    constexpr long long kMarginNs = 50'000'000;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    auto ns = [](const timespec& t) { return static_cast<long long>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; };
    return ns(st.st_ctim) <= ns(now) - kMarginNs;
}

// The list in `file` as read_recent reads it; nullopt when the file cannot be read at all.
std::optional<std::vector<Project>> read_recent_cached(const fs::path& file) {
    struct stat st;
    if (::stat(file.c_str(), &st) == 0) {
        std::lock_guard lk(g_recent_cache.mu);
        if (g_recent_cache.path == file.native() && g_recent_cache.id == FileIdentity::of(st)) return g_recent_cache.list;
    }
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    // The identity of what is read, taken from the open file: a file replaced after this is
    // never mistaken for it.
    bool known = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && settled(st);
    auto text = read_fd(fd, std::numeric_limits<std::size_t>::max());
    ::close(fd);
    if (!text) return std::nullopt;
    auto list = parse_recent(*text);
    if (known) {
        std::lock_guard lk(g_recent_cache.mu);
        g_recent_cache.path = file.native();
        g_recent_cache.id = FileIdentity::of(st);
        g_recent_cache.list = list;
    }
    return list;
}

}  // namespace

Result<fs::path> recent_path(const fs::path& data_dir) {
    std::error_code ec;
    fs::create_directories(data_dir, ec);
    if (ec && !fs::is_directory(data_dir))
        return fail("could not create " + utf8_lossy(data_dir.string()) + ": " + errno_text(ec.value()));
    return data_dir / kRecentFile;
}

std::vector<Project> read_recent(const fs::path& file) {
    auto text = read_file(file);
    if (!text) return {};
    return parse_recent(*text);
}

std::vector<Project> remember_list(std::vector<Project> list, const Project& project) {
    std::erase_if(list, [&](const Project& p) { return p.root == project.root; });
    list.insert(list.begin(), project);
    if (list.size() > kRecentMax) list.resize(kRecentMax);
    return list;
}

Status remember(const fs::path& file, const Project& project) {
    std::lock_guard lk(g_recent_mu);
    Status written = write_json(file, to_json(remember_list(read_recent(file), project)));
    // A rewrite within the file system's timestamp step may reuse the replaced file's number and
    // size: after a rewrite of its own, the process reads the list afresh.
    forget_cached_recent();
    return written;
}

Project project_for(const fs::path& folder) {
    // The last named component: "/a/b/" names b, "/" and "/a/.." name nothing.
    std::string name;
    for (const auto& part : folder) {
        std::string s = part.string();
        if (s.empty() || s == ".") continue;
        name = (s == ".." || part == folder.root_directory()) ? "" : s;
    }
    return Project{utf8_lossy(folder.string()), utf8_lossy(name)};
}

Result<fs::path> projects_dir() {
    if (auto dir = env_nonempty("TOVRIN_PROJECTS_DIR")) {
        // A relative value would make project roots relative to wherever the process runs.
        if (!fs::path(*dir).is_absolute())
            return fail("TOVRIN_PROJECTS_DIR must be an absolute path, not " + quote_debug(*dir));
        return fs::path(*dir);
    }
    TRY(fs::path home, absolute_home());
    return home / "Tovrin";
}

Status refuse_inside_repo(const fs::path& folder) {
    fs::path probe = folder;
    std::error_code ec;
    while (!fs::is_directory(probe, ec)) {
        if (!probe.has_relative_path()) return {};
        probe = probe.parent_path();
    }
    if (vcs::git(probe, {"rev-parse", "--git-dir"}))
        return fail("New workspaces cannot go inside a git repository, and " + utf8_lossy(folder.string()) +
                    " is inside one. Pick a folder outside any repository.");
    return {};
}

std::string display_name(const std::optional<std::string>& name, const std::vector<Project>& recent) {
    if (name) {
        std::string_view t = trim_unicode(*name);
        if (!t.empty()) return std::string(t);
    }
    auto taken = [&](const std::string& cand) {
        for (const auto& p : recent)
            if (p.name == cand) return true;
        return false;
    };
    std::string cand = "Untitled";
    for (int n = 2; taken(cand); ++n) cand = "Untitled " + std::to_string(n);
    return cand;
}

std::string folder_name(std::string_view display) {
    std::string out;
    auto put = [&](char c) {
        bool alnum = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (alnum)
            out.push_back(c);
        else if (out.empty() || out.back() != '-')
            out.push_back('-');
    };
    for (std::size_t i = 0; i < display.size();) {
        char32_t c = next_code_point(display, i);
        // Lower case by the full Unicode rules. Only two characters outside ASCII lower-case to
        // an ASCII letter: U+0130 (to "i" and a combining dot) and the Kelvin sign (to "k").
        if (c < 0x80) {
            char a = static_cast<char>(c);
            put(a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a);
        } else if (c == 0x130) {
            put('i');
            put('-');
        } else if (c == 0x212A) {
            put('k');
        } else {
            put('-');
        }
    }
    out = trim_char(std::move(out), '-');
    if (out.size() > 48) out.resize(48);
    while (!out.empty() && out.back() == '-') out.pop_back();
    return out.empty() ? "untitled" : out;
}

Result<Project> make_project(const fs::path& dir, const std::optional<std::string>& name,
                             const std::vector<Project>& recent) {
    std::string display = display_name(name, recent);
    TRY(fs::path folder, claim_folder(dir, folder_name(display)));
    std::error_code ec;
    fs::create_directories(folder / ".tovrin" / "nodes", ec);
    if (ec) return fail("could not create " + utf8_lossy(folder.string()) + ": " + errno_text(ec.value()));
    TRY_VOID(write_json(folder / ".tovrin" / "canvas.json", to_json(model::CanvasLayout{})));
    first_commit(folder);
    return Project{utf8_lossy(folder.string()), display};
}

Result<Project> create_project(const fs::path& data_dir, const std::optional<std::string>& name) {
    TRY(fs::path file, recent_path(data_dir));
    std::vector<Project> recent = read_recent(file);
    TRY(fs::path dir, projects_dir());
    TRY_VOID(refuse_inside_repo(dir));
    TRY(Project project, make_project(dir, name, recent));
    TRY_VOID(remember(file, project));
    return project;
}

Result<std::vector<Project>> recent_projects(const fs::path& data_dir) {
    // A list that reads is in a folder that exists: the folder is made (or found unmakeable,
    // which is the answer then) only when there is no list to read.
    fs::path file = data_dir / kRecentFile;
    auto list = read_recent_cached(file);
    if (!list) {
        TRY(file, recent_path(data_dir));
        list = read_recent_cached(file);
    }
    std::vector<Project> out;
    if (!list) return out;
    for (auto& p : *list) {
        // A folder, through symbolic links; anything that cannot be looked at is left out.
        struct stat st;
        if (::stat(p.root.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) out.push_back(std::move(p));
    }
    return out;
}

Result<Project> remember_picked(const fs::path& data_dir, const fs::path& folder) {
    Project project = project_for(folder);
    TRY(fs::path file, recent_path(data_dir));
    TRY_VOID(remember(file, project));
    return project;
}

Result<std::string> decode_content(std::string_view base64) {
    auto bytes = base64_decode(base64);
    if (!bytes) return fail("the content is not valid Base64");
    return std::move(*bytes);
}

Status save_bytes(const fs::path& path, std::string_view bytes) {
    return write_atomic(path, bytes, WriteOptions{.create_folders = false, .bare_errors = true});
}

}  // namespace tovrin::projects
