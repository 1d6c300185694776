/*
 * Turns the output of git commands into facts about a project folder, and counts files per folder.
 * Both info_of and folders_of first ask whether the folder lies in a work tree. The first then
 * fills its record field by field and passes over calls that fail; the second takes git's listing
 * or a directory walk and hands the paths to count_folders. Paths carry forward slashes, which the
 * counting relies on. Nothing is kept between calls.
 */
#include "vcs/repo.hpp"

#include <algorithm>
#include <map>

#include "core/text.hpp"
#include "vcs/git.hpp"

namespace tovrin::vcs {

namespace {

constexpr int kDeepest = 8;
constexpr std::size_t kMostFiles = 20000;
constexpr std::uint64_t kCountCap = 999;

std::string path_text(const fs::path& p) { return utf8_lossy(p.native()); }

// The last component, as a path's own name is read: "." parts and a trailing "/" do not count;
// "/" and a path ending in ".." have none, and give the whole path.
std::string folder_name(const fs::path& folder) {
    fs::path last;
    for (const auto& part : folder.relative_path())
        if (!part.empty() && part != ".") last = part;
    if (last.empty() || last == "..") return path_text(folder);
    return path_text(last);
}

bool inside_work_tree(const fs::path& folder) {
    auto r = git(folder, {"rev-parse", "--is-inside-work-tree"});
    // Git also succeeds inside a .git folder but prints "false" there, so the text is checked as
    // well as the success.
    return r && trim(*r) == "true";
}

// Goes depth first with its own stack. The root has depth 0; folders at depth 8 are still listed,
// but their subfolders are not. A folder that cannot be opened is passed over, and the list ends
// at 20000 files without an error.
std::vector<std::string> walk(const fs::path& root) {
    static const std::vector<std::string> skipped = {"node_modules", "target", "dist", "build"};
    std::vector<std::string> files;
    std::vector<std::pair<fs::path, int>> stack = {{root, 0}};
    while (!stack.empty()) {
        auto [dir, depth] = stack.back();
        stack.pop_back();
        std::error_code ec;
        fs::directory_iterator it(dir, ec), end;
        if (ec) continue;
        for (; it != end; it.increment(ec)) {
            if (ec) break;
            const fs::directory_entry& e = *it;
            std::string name = utf8_lossy(e.path().filename().native());
            // Files are tested too, so a plain file called "build" is left out.
            if (starts_with(name, ".") || std::find(skipped.begin(), skipped.end(), name) != skipped.end())
                continue;
            // The type as listed: a link to a folder is not followed and counts as a file.
            std::error_code tec;
            if (e.symlink_status(tec).type() == fs::file_type::directory) {
                if (depth < kDeepest) stack.emplace_back(e.path(), depth + 1);
                continue;
            }
            std::string rel = utf8_lossy(e.path().lexically_relative(root).native());
            std::replace(rel.begin(), rel.end(), '\\', '/');
            files.push_back(std::move(rel));
            if (files.size() >= kMostFiles) return files;
        }
    }
    return files;
}

}  // namespace

std::optional<std::string> repo_name(std::string_view address) {
    std::string_view path;
    if (auto scheme = address.find("://"); scheme != std::string_view::npos) {
        std::string_view rest = address.substr(scheme + 3);
        auto slash = rest.find('/');
        if (slash == std::string_view::npos) return std::nullopt;
        path = rest.substr(slash + 1);
    } else if (address.find('@') != std::string_view::npos) {
        auto colon = address.find(':');
        if (colon == std::string_view::npos) return std::nullopt;
        path = address.substr(colon + 1);
    } else {
        return std::nullopt;
    }
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    while (ends_with(path, ".git")) path.remove_suffix(4);
    std::vector<std::string> pieces;
    for (auto& p : split(path, '/'))
        if (!p.empty()) pieces.push_back(std::move(p));
    if (pieces.size() < 2) return std::nullopt;
    // Just the last two pieces count: "group/sub/repo.git" gives "sub/repo".
    return pieces[pieces.size() - 2] + "/" + pieces.back();
}

RepoInfo info_of(const fs::path& folder) {
    RepoInfo info;
    info.name = folder_name(folder);
    if (!inside_work_tree(folder)) return info;

    if (auto url = git(folder, {"remote", "get-url", "origin"}))
        if (auto name = repo_name(trim(*url))) info.name = *name;

    if (auto b = git(folder, {"branch", "--show-current"})) info.branch = std::string(trim(*b));

    if (auto refs = git(folder, {"for-each-ref", "--format=%(refname:short)", "refs/heads"})) {
        for (auto& line : text_lines(*refs))
            if (!line.empty()) info.branches.push_back(std::move(line));
        // Brings the current branch to the front and keeps the others in order: a, b, main becomes
        // main, a, b. With a detached HEAD the name is empty and nothing moves.
        auto cur = std::find(info.branches.begin(), info.branches.end(), info.branch);
        if (cur != info.branches.end()) std::rotate(info.branches.begin(), cur, cur + 1);
    }

    if (auto log = git(folder, {"log", "-1", "--format=%h\x1f%s"})) {
        std::string_view s = *log;
        // The set leaves out \x1f, so a commit with an empty subject keeps its separator and still
        // gives a Head.
        auto end = s.find_last_not_of(" \t\r\n\v\f");
        s = end == std::string_view::npos ? std::string_view() : s.substr(0, end + 1);
        auto sep = s.find('\x1f');
        if (sep != std::string_view::npos)
            info.head = Head{std::string(s.substr(0, sep)), std::string(s.substr(sep + 1))};
    }

    if (auto st = git(folder, {"status", "--porcelain", "-z"})) info.dirty = status_entries(*st);
    info.isRepo = true;
    return info;
}

std::vector<FolderEntry> count_folders(const std::vector<std::string>& paths) {
    std::map<std::string, std::uint64_t> counts;
    for (const auto& p : paths) {
        if (p == ".tovrin" || starts_with(p, ".tovrin/")) continue;
        // Climbs from the last slash to the first: "a/b/c.txt" adds one to "a/b" and one to "a",
        // while a top-level file adds nothing. Stopping at slash 0 avoids an empty folder name and
        // keeps slash - 1 from wrapping round.
        for (auto slash = p.rfind('/'); slash != std::string::npos && slash > 0; slash = p.rfind('/', slash - 1))
            ++counts[p.substr(0, slash)];
    }
    std::vector<FolderEntry> out;
    out.reserve(counts.size());
    for (const auto& [path, n] : counts) out.push_back({path, std::min(n, kCountCap)});
    return out;
}

Result<std::vector<FolderEntry>> folders_of(const fs::path& folder) {
    std::vector<std::string> files;
    if (inside_work_tree(folder)) {
        // Lists tracked files plus untracked ones that are not ignored. A failure here is returned
        // and does not lead to the walk.
        TRY(std::string listed, git(folder, {"ls-files", "-z", "-co", "--exclude-standard"}));
        files = nul_items(listed);
    } else {
        files = walk(folder);
    }
    return count_folders(files);
}

}  // namespace tovrin::vcs
