/*
 * Locates the kit and builds the agents' plugin folder from it. materialise drives the work: it
 * clears the target, copies the marketplace, skills and commands, derives the prefixed skills from
 * that copy, then writes the server list and stamps both manifests with a version from
 * content_hash. Copying and listing are recursive and share one device against endless link loops,
 * a stack of the resolved folders open along the current path. Steps that can fail return a
 * Status, and the first failure ends the build.
 */
#include "agents/kit.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "agents/connect.hpp"
#include "core/env.hpp"
#include "core/paths.hpp"
#include "core/storage.hpp"
#include "core/text.hpp"

namespace tovrin::agents {

namespace {

constexpr std::uint64_t kFnvBasis = 14695981039346656037ull;
constexpr std::uint64_t kFnvPrime = 1099511628211ull;

std::string sys(const std::error_code& ec) { return errno_text(ec.value()); }
std::string at(const fs::path& p, const std::string& why) { return p.string() + ": " + why; }

bool is_folder(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

// Resolves links, so that two routes to one folder compare equal.
std::optional<fs::path> canonical_of(const fs::path& p) {
    std::error_code ec;
    auto c = fs::canonical(p, ec);
    if (ec) return std::nullopt;
    return c;
}

// A path that could not be resolved counts as not contained.
bool contains(const std::vector<fs::path>& xs, const std::optional<fs::path>& p) {
    return p && std::find(xs.begin(), xs.end(), *p) != xs.end();
}

// Replaces the file at `path` (its folder must exist); a failure is the system's text alone.
Status write_in_place(const fs::path& path, std::string_view bytes) {
    return write_atomic(path, bytes, WriteOptions{.create_folders = false, .bare_errors = true});
}

// `open` holds the resolved folders being copied from and into along the current path.
Status copy_tree(const fs::path& from, const fs::path& to, std::vector<fs::path>& open) {
    std::error_code ec;
    fs::create_directories(to, ec);
    if (ec) return fail(at(to, sys(ec)));
    fs::directory_iterator it(from, ec);
    if (ec) return fail(at(from, sys(ec)));
    // Everything pushed from here on belongs to this call and is dropped at the end.
    const std::size_t mark = open.size();
    // Both sides are recorded, and `to` already exists, so it resolves. Copying /a into /a/b lists
    // the new folder b inside /a, finds it in `open` and fails instead of copying b into itself.
    for (auto c : {canonical_of(from), canonical_of(to)})
        if (c) open.push_back(*c);
    Status result;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) {
            result = fail(sys(ec));
            break;
        }
        const fs::path entry = it->path();
        const fs::path target = to / entry.filename();
        if (is_folder(entry)) {
            // Must come before the recursion, which would otherwise follow a link such as
            // /a/x/back to /a without end.
            if (contains(open, canonical_of(entry))) {
                result = fail(at(target, errno_text(ELOOP)));
                break;
            }
            result = copy_tree(entry, target, open);
            if (!result) break;
        } else {
            std::error_code cec;
            fs::copy_file(entry, target, fs::copy_options::overwrite_existing, cec);
            if (cec) {
                result = fail(at(target, sys(cec)));
                break;
            }
        }
    }
    // Reached after a break too, so the caller gets its stack back as it was.
    open.resize(mark);
    return result;
}

void collect_files(const fs::path& folder, std::vector<fs::path>& list, std::vector<fs::path>& open) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return;
    const std::size_t mark = open.size();
    if (auto c = canonical_of(folder)) open.push_back(*c);
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const fs::path entry = it->path();
        if (is_folder(entry)) {
            // A loop is skipped silently here, unlike in copy_tree. As `open` covers just the
            // current path, two sibling links to one folder are both listed.
            if (!contains(open, canonical_of(entry))) collect_files(entry, list, open);
        } else {
            list.push_back(entry);
        }
    }
    open.resize(mark);
}

void feed(std::uint64_t& h, std::string_view bytes) {
    // Unsigned matters: a signed byte above 127 would be sign-extended and change the upper bits
    // of the hash. The multiplication wraps modulo 2^64 by design.
    for (unsigned char c : bytes) {
        h ^= c;
        h *= kFnvPrime;
    }
}

// Lines split at line feeds, a carriage return before one dropped; no empty last line after a
// final line feed.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines = split(text, '\n');
    // "a\nb\n" splits into "a", "b" and "", and the last one is no line.
    if (!lines.empty() && lines.back().empty()) lines.pop_back();
    for (auto& l : lines)
        if (!l.empty() && l.back() == '\r') l.pop_back();
    return lines;
}

Status name_skill(const fs::path& skill_md, const std::string& name) {
    auto text = read_file(skill_md);
    if (!text) return fail(at(skill_md, text.error()));
    if (!is_valid_utf8(*text)) return fail(at(skill_md, "stream did not contain valid UTF-8"));
    auto lines = lines_of(*text);
    for (auto& l : lines) {
        // Just the first matching line is replaced; without one the text keeps its words. Either
        // way the file is written back with plain line feeds and a final one.
        if (starts_with(l, "name:")) {
            l = "name: " + name;
            break;
        }
    }
    return write_in_place(skill_md, join(lines, "\n") + "\n");
}

Status stamp_manifest(const fs::path& file, const std::string& version) {
    auto text = read_file(file);
    if (!text) return fail(at(file, text.error()));
    auto doc = parse_json(*text);
    if (!doc) return fail(at(file, doc.error()));
    if (!doc->is_object()) return fail(file.string() + " is not a JSON object");
    (*doc)["version"] = version;
    // write_json_file puts the path in its own errors, so none is added here.
    return write_json_file(file, *doc);
}

}  // namespace

std::optional<fs::path> resource_dir() {
    auto exe = executable_path();
    if (!exe) return std::nullopt;
    fs::path dir = exe->parent_path();
    // For /opt/x/bin/app this is /opt/x/share/tovrin-studio.
    fs::path installed = dir.parent_path() / "share" / "tovrin-studio";
    if (is_folder(installed)) return installed;
    return dir;
}

bool is_kit(const fs::path& folder) {
    std::error_code ec;
    return fs::is_regular_file(folder / "plugin" / "marketplace" / ".claude-plugin" / "marketplace.json", ec);
}

std::optional<fs::path> find_kit_in(const std::optional<fs::path>& resources) {
    std::vector<fs::path> candidates;
    // Tried first, but a named folder that is not a kit falls through to the resources instead of
    // failing.
    if (auto named = env_get("TOVRIN_KIT")) candidates.emplace_back(*named);
    if (resources) candidates.push_back(*resources / "tovrin-kit");
    for (const auto& c : candidates)
        if (is_kit(c)) return c;
    return std::nullopt;
}

std::optional<fs::path> find_kit() { return find_kit_in(resource_dir()); }

Status copy_dir(const fs::path& from, const fs::path& to) {
    std::vector<fs::path> open;
    return copy_tree(from, to, open);
}

void files_under(const fs::path& folder, std::vector<fs::path>& list) {
    std::vector<fs::path> open;
    collect_files(folder, list, open);
}

std::string content_hash(const fs::path& kit) {
    std::uint64_t h = kFnvBasis;
    for (const char* part : {"skills", "commands"}) {
        const fs::path folder = kit / "harness" / part;
        std::vector<fs::path> files;
        files_under(folder, files);
        // Directory order is unspecified, so without sorting the same kit could hash differently
        // from one machine to the next.
        std::sort(files.begin(), files.end());
        for (const auto& f : files) {
            // Relative to the folder, so the kit's location does not affect the hash. A file that
            // cannot be read adds its path alone.
            feed(h, utf8_lossy(f.lexically_relative(folder).native()));
            if (auto content = read_file(f)) feed(h, *content);
        }
    }
    // Sixteen digits and the terminating zero. The upper half is kept: with no files the hash
    // stays cbf29ce484222325 and the answer is "cbf29ce4".
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
    return std::string(hex, 8);
}

Status prefixed_skills(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::directory_iterator it(from, ec);
    if (ec) return fail(sys(ec));
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const fs::path skill = it->path();
        if (!is_folder(skill)) continue;
        const std::string name = "tovrin-" + utf8_lossy(skill.filename().native());
        TRY_VOID(copy_dir(skill, to / name));
        // Edits the copy, never the source. A skill folder without a SKILL.md fails here and ends
        // the run.
        TRY_VOID(name_skill(to / name / "SKILL.md", name));
    }
    return {};
}

Status write_json_file(const fs::path& path, const Json& value) {
    auto written = write_in_place(path, dump_pretty(value));
    if (!written) return fail(at(path, written.error()));
    return {};
}

Result<fs::path> materialise(const fs::path& kit, const fs::path& target, const Launch& launch,
                             const std::optional<BrowserEntry>& browser) {
    std::error_code ec;
    fs::directory_iterator listing(target, ec);
    // Guards the removal below: a folder with content is cleared only when it carries the
    // marketplace manifest. A missing or empty target passes.
    if (!ec && listing != fs::directory_iterator()) {
        std::error_code mec;
        if (!fs::is_regular_file(target / ".claude-plugin" / "marketplace.json", mec))
            return fail(target.string() + " already has files that are not the Tovrin plugin.");
    }
    fs::remove_all(target, ec);
    fs::create_directories(target, ec);
    if (ec) return fail(at(target, sys(ec)));

    const fs::path plugin = target / "plugins" / "tovrin";
    // Goes first because it brings the manifests stamped below.
    TRY_VOID(copy_dir(kit / "plugin" / "marketplace", target));
    TRY_VOID(copy_dir(kit / "harness" / "skills", plugin / "skills"));
    TRY_VOID(copy_dir(kit / "harness" / "commands", plugin / "commands"));
    // Reads the skills copied two steps earlier, so it cannot move above them.
    TRY_VOID(prefixed_skills(plugin / "skills", target / "gemini-skills"));

    Json mcp = Json::object();
    mcp["mcpServers"] = servers(spec().direct_name, launch, browser);
    TRY_VOID(write_json_file(plugin / ".mcp.json", mcp));

    // Gives a version like "0.1.0+cbf29ce4". A change elsewhere in the kit, outside the skills and
    // commands, leaves it the same.
    const std::string version = "0.1.0+" + content_hash(kit);
    TRY_VOID(stamp_manifest(plugin / ".claude-plugin" / "plugin.json", version));
    TRY_VOID(stamp_manifest(plugin / ".codex-plugin" / "plugin.json", version));
    return plugin;
}

}  // namespace tovrin::agents
