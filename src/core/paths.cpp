/*
 * Checks ids, branch names, project folders and relative paths, and finds the home folder and the
 * running executable. Containment rests on two steps: resolve_existing follows the links of a path
 * that may not exist yet, and path_within compares the outcome with a canonical folder, component
 * by component. Both safe_join and lies_within are built from them.
 */
#include "core/paths.hpp"

#include <sys/stat.h>

#include "core/env.hpp"
#include "core/text.hpp"

namespace tovrin {

namespace {

bool id_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
}

}  // namespace

// Drops names from the end until the rest can be made canonical, then puts them back. When only
// /a/b exists, /a/b/c/d collects d and then c, so the reverse walk appends c, then d.
std::optional<fs::path> resolve_existing(const fs::path& p) {
    std::error_code ec;
    fs::path cur = p;
    std::vector<fs::path> tail;
    for (;;) {
        fs::path c = fs::canonical(cur, ec);
        if (!ec) {
            for (auto it = tail.rbegin(); it != tail.rend(); ++it) c /= *it;
            return c;
        }
        // At the root, parent_path() gives the root again, so without this stop the loop would not
        // end. A relative path whose first name does not exist runs down to the empty path and
        // gives none.
        if (!cur.has_relative_path()) return std::nullopt;
        // A link that cannot be followed could point anywhere once its target appears.
        if (fs::is_symlink(fs::symlink_status(cur, ec))) return std::nullopt;
        tail.push_back(cur.filename());
        cur = cur.parent_path();
    }
}

// Whole components decide: /a/bc is not within /a/b, though the text begins the same.
bool path_within(const fs::path& outer, const fs::path& inner) {
    auto o = outer.begin(), i = inner.begin();
    for (; o != outer.end(); ++o, ++i) {
        if (o->empty()) continue;  // trailing separator of outer
        if (i == inner.end() || *o != *i) return false;
    }
    return true;
}

// Dots and slashes fail id_char, so an id is always a single path component and cannot be "..".
Status validate_id(std::string_view id) {
    bool ok = !id.empty() && id.size() <= 80;
    for (char c : id) ok = ok && id_char(c);
    if (!ok) return fail("not a valid node id: " + quote_debug(id));
    return {};
}

// stat() follows symbolic links, so a link to a folder is accepted, and it is the link's path that
// comes back.
Result<fs::path> project_root(std::string_view path) {
    if (path.empty() || path[0] != '/')
        return fail("the project path is not absolute: " + std::string(path));
    struct stat st{};
    std::string p(path);
    // A NUL byte would cut the path short in every call that takes it.
    if (p.find('\0') != std::string::npos || ::stat(p.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return fail("not a folder: " + p);
    return fs::path(p);
}

// Takes 1 to 200 bytes: "feature/a.b" passes, while "-x", "a..b" and "a.lock" are refused. A
// leading "-" could be read as an option on a command line.
Status validate_branch(std::string_view name) {
    auto bad = [&] { return fail("not a valid branch name: " + quote_debug(name)); };
    if (name.empty() || name.size() > 200) return bad();
    char first = name.front(), last = name.back();
    if (first == '.' || first == '-' || first == '/') return bad();
    if (last == '.' || last == '/' || ends_with(name, ".lock")) return bad();
    if (name.find("..") != std::string_view::npos || name.find("//") != std::string_view::npos ||
        name.find("@{") != std::string_view::npos)
        return bad();
    for (char c : name)
        if (!id_char(c) && c != '.' && c != '/') return bad();
    return {};
}

Result<fs::path> safe_join(const fs::path& base, std::string_view rel) {
    fs::path joined = base;
    bool any = false;
    // Every system call would cut the path short at a NUL byte and reach another file.
    if (rel.find('\0') != std::string_view::npos) return fail("the path holds a NUL byte: " + quote_debug(rel));
    if (!rel.empty() && rel[0] == '/') return fail("the path leaves its folder: " + std::string(rel));
    // Empty and "." parts are dropped, so "a//./b" joins as a/b; a path made only of such parts
    // names no file and is refused below.
    for (const auto& part : split(rel, '/')) {
        if (part.empty() || part == ".") continue;
        if (part == "..") return fail("the path leaves its folder: " + std::string(rel));
        joined /= part;
        any = true;
    }
    if (!any) return fail("the path names no file");

    std::error_code ec;
    fs::path rbase = fs::canonical(base, ec);
    if (ec) return joined;
    auto rjoined = resolve_existing(joined);
    if (!rjoined || !path_within(rbase, *rjoined))
        return fail("the path resolves outside its folder: " + std::string(rel));
    // The joined path goes back as written, not in its resolved form, so links inside it stay
    // links.
    return joined;
}

// The outer folder has to exist, the inner path need not; whatever cannot be resolved counts as
// not inside.
bool lies_within(const fs::path& outer, const fs::path& inner) {
    std::error_code ec;
    fs::path o = fs::canonical(outer, ec);
    if (ec) return false;
    auto i = resolve_existing(inner);
    return i && path_within(o, *i);
}

Result<fs::path> absolute_home() {
    auto home = home_dir();
    if (!home) return fail("could not find the home folder");
    if (!fs::path(*home).is_absolute())
        return fail("the home folder must be an absolute path, not " + quote_debug(*home));
    return fs::path(*home);
}

std::optional<fs::path> executable_path() {
    std::error_code ec;
    // Linux keeps this link to the running program; where it cannot be read, the answer is none.
    fs::path p = fs::read_symlink("/proc/self/exe", ec);
    if (ec || p.empty()) return std::nullopt;
    return p;
}

}  // namespace tovrin
