/*
 * Finds which node folders changed and has an external checker look at them. node_stamps gives
 * each folder the time of its newest file, and changed_nodes compares two such scans and picks a
 * few ids. run_check passes ids to the program chosen by check_tool, and read_result turns the
 * printed text into counts and a shortened prompt. An empty optional means there is no usable tool
 * or result, which differs from an outcome with zero fixes.
 */
#include "runs/check.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <limits>

#include "agents/child.hpp"
#include "core/canvas_paths.hpp"
#include "core/env.hpp"
#include "core/json.hpp"
#include "core/process.hpp"
#include "core/text.hpp"
#include "runs/orch.hpp"
#include "runs/prompt.hpp"

namespace tovrin::runs {

namespace {

// The names in a folder, "." and ".." left out; nothing when it cannot be listed.
std::optional<std::vector<std::string>> list_names(const fs::path& dir) {
    DIR* d = ::opendir(dir.c_str());
    if (!d) return std::nullopt;
    std::vector<std::string> names;
    while (dirent* e = ::readdir(d)) {
        std::string_view n = e->d_name;
        if (n == "." || n == "..") continue;
        names.emplace_back(n);
    }
    ::closedir(d);
    return names;
}

// Follows symbolic links, unlike the lstat in newest, so a linked node folder also counts as a
// folder.
bool is_dir_followed(const fs::path& p) {
    struct stat st{};
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Takes whole numbers from 0 to 4294967295; -1, 3.0, 4294967296 and text give nothing instead of a
// wrapped or rounded count.
std::optional<std::uint32_t> read_count(const Json& v) {
    if (v.is_number_unsigned()) {
        auto n = v.get<std::uint64_t>();
        if (n <= std::numeric_limits<std::uint32_t>::max()) return static_cast<std::uint32_t>(n);
        return std::nullopt;
    }
    if (v.is_number_integer()) {
        auto n = v.get<std::int64_t>();
        if (n >= 0 && n <= static_cast<std::int64_t>(std::numeric_limits<std::uint32_t>::max()))
            return static_cast<std::uint32_t>(n);
    }
    return std::nullopt;
}

}  // namespace

// Latest modification time in nanoseconds, or 0 when nothing countable is found. Depth counts
// folder levels including `dir`: with 3, files in dir, dir/a and dir/a/b count, while dir/a/b/c is
// not entered.
Stamp newest(const fs::path& dir, unsigned depth) {
    auto names = list_names(dir);
    if (!names) return 0;
    Stamp best = 0;
    for (const auto& name : *names) {
        if (starts_with(name, ".") || ends_with(name, ".tmp")) continue;
        fs::path p = dir / name;
        struct stat st{};
        // lstat keeps the walk from following links: a link counts with its own time and is never
        // descended into, so a link cycle cannot trap it. An entry that vanished since the listing
        // is skipped.
        if (::lstat(p.c_str(), &st) != 0) continue;
        Stamp s = 0;
        if (S_ISDIR(st.st_mode)) {
            if (depth <= 1) continue;
            s = newest(p, depth - 1);
        } else {
            if (st.st_mtim.tv_sec < 0) continue;
            s = static_cast<Stamp>(st.st_mtim.tv_sec) * 1000000000u + static_cast<Stamp>(st.st_mtim.tv_nsec);
        }
        best = std::max(best, s);
    }
    return best;
}

Stamps node_stamps(const fs::path& root) {
    Stamps out;
    auto folder = nodes_folder(root);
    if (!folder) return out;
    const fs::path& nodes = *folder;
    auto names = list_names(nodes);
    if (!names) return out;
    for (const auto& raw : *names) {
        std::string name = utf8_lossy(raw);
        if (starts_with(name, ".")) continue;
        fs::path p = nodes / raw;
        // The path uses the raw name because the lossy one may not exist on disk. As links are
        // followed here, inside_nodes must also accept the folder.
        if (!is_dir_followed(p) || !inside_nodes(root, p)) continue;
        out[name] = newest(p, 3);
    }
    return out;
}

// Ids that are new or have a later stamp, newest first, at most three. With before {a:5, b:7} and
// now {a:5, b:9, c:4} the answer is b, c. A stamp that went down, as after deleting the newest
// file, is not a change.
std::vector<std::string> changed_nodes(const Stamps& before, const Stamps& now) {
    std::vector<std::pair<std::string, Stamp>> changed;
    for (const auto& [id, stamp] : now) {
        if (stamp == 0) continue;
        auto it = before.find(id);
        if (it == before.end() || it->second < stamp) changed.emplace_back(id, stamp);
    }
    // Equal stamps fall back to id order, so the cut to three gives the same ids each time.
    std::sort(changed.begin(), changed.end(), [](const auto& a, const auto& b) {
        if (a.second != b.second) return a.second > b.second;
        return a.first < b.first;
    });
    std::vector<std::string> ids;
    for (std::size_t i = 0; i < changed.size() && i < 3; ++i) ids.push_back(changed[i].first);
    return ids;
}

std::optional<Tool> check_tool(const std::optional<fs::path>& kit,
                               const std::function<std::optional<fs::path>()>& machine_chrome) {
    auto check_bin = env_nonempty("CHECK_BIN");
    std::optional<std::string> candidate = check_bin;
    if (!candidate)
        if (auto harness = env_nonempty("TOVRIN_HARNESS")) candidate = *harness + "/core/verify/check";
    std::error_code ec;
    if (candidate && fs::is_regular_file(*candidate, ec)) return Tool{*candidate, {}, {}};
    // A CHECK_BIN that names no regular file ends the search, whereas a TOVRIN_HARNESS without a
    // checker falls through to the orch program.
    if (check_bin) return std::nullopt;

    auto orch = orch_program();
    auto files = check_files_dir(kit);
    if (!orch || !files) return std::nullopt;
    Tool t{orch->string(), {"check", "--tells-only"}, {{"TOVRIN_HARNESS_FILES", files->string()}}};
    if (auto chrome = machine_chrome ? machine_chrome() : std::nullopt)
        t.env.emplace_back("TOVRIN_CHROME", chrome->string());
    return t;
}

std::optional<CheckOutcome> run_check(const Tool& tool, const std::string& root,
                                      const std::vector<std::string>& ids,
                                      const std::function<bool()>& cancel,
                                      std::chrono::milliseconds limit) {
    // An id starting with "-" could be taken for an option by the checker, so it is dropped. With
    // no ids left, nothing is started.
    std::vector<std::string> safe;
    for (const auto& id : ids)
        if (!id.empty() && id[0] != '-') safe.push_back(id);
    if (safe.empty()) return std::nullopt;

    proc::Command cmd = child_command(tool.program, tool.args);
    cmd.args.push_back(root);
    cmd.args.insert(cmd.args.end(), safe.begin(), safe.end());
    cmd.cwd = root;
    for (const auto& [k, v] : tool.env) cmd.env.set(k, v);
    cmd.own_group = true;
    cmd.track = true;

    proc::RunOptions opts;
    opts.limit = limit;
    opts.poll = 50ms;
    opts.capture_err = false;
    opts.cancel = cancel;
    // The result is read once the checker has exited; whatever it left running is killed
    // with its group so the wait for the output stays short.
    opts.end_group = true;
    opts.drain = 2s;
    auto r = proc::run(cmd, opts);
    // The exit code is not looked at: even after a failing exit or a signal, the output decides.
    // Cancelling or any other end, such as running out of time, gives no outcome.
    if (r.cancelled || (r.end != proc::RunResult::End::Exited && r.end != proc::RunResult::End::Signaled))
        return std::nullopt;
    return read_result(is_valid_utf8(r.out) ? std::string_view(r.out) : std::string_view());
}

std::optional<CheckOutcome> read_result(std::string_view output) {
    std::string_view text = trim(output);
    std::optional<std::string> found;
    auto lines = split(text, '\n');
    // Searches from the end, so log lines before or after the result do no harm. Only the last
    // line starting with "{" is tried: if it does not parse, earlier ones are not consulted.
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        std::string line = *it;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        if (line[0] == '{') {
            found = std::move(line);
            break;
        }
    }
    if (!found) return std::nullopt;
    auto parsed = parse_json(*found);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    const Json& v = *parsed;
    auto ok = v.find("ok");
    if (ok == v.end() || !ok->is_boolean() || !ok->get<bool>()) return std::nullopt;
    auto fx = v.find("fixes");
    if (fx == v.end()) return std::nullopt;
    auto fixes = read_count(*fx);
    if (!fixes) return std::nullopt;
    CheckOutcome out;
    out.fixes = *fixes;
    auto pr = v.find("prompt");
    std::string prompt = (pr != v.end() && pr->is_string()) ? pr->get<std::string>() : std::string();
    // Fixes without a prompt would leave nothing to act on, so the whole result is rejected; zero
    // fixes need no prompt.
    if (out.fixes > 0 && prompt.empty()) return std::nullopt;
    out.prompt = clip_prompt(prompt);
    auto un = v.find("unavailable");
    out.unavailable = (un != v.end() && un->is_array()) ? static_cast<std::uint32_t>(un->size()) : 0;
    auto ch = v.find("checked");
    // Without a "checked" array one node is assumed, while a missing "unavailable" counts as none.
    out.checked = (ch != v.end() && ch->is_array()) ? static_cast<std::uint32_t>(ch->size()) : 1;
    return out;
}

// Keeps the first four numbered lines and every unnumbered one, even those after a dropped item.
// Lines are counted, not their printed numbers: items 1 to 6 lose 5 and 6.
std::string clip_prompt(std::string_view text) {
    auto lines = split(text, '\n');
    if (!lines.empty() && lines.back().empty()) lines.pop_back();
    std::vector<std::string> kept;
    int numbered = 0;
    for (auto& line : lines) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::size_t d = 0;
        while (d < line.size() && line[d] >= '0' && line[d] <= '9') ++d;
        // Digits, a dot and a space are all needed, so "2. Fix" is numbered but "2.5 px" is plain
        // text.
        bool is_numbered = d > 0 && d + 1 < line.size() && line[d] == '.' && line[d + 1] == ' ';
        if (is_numbered && ++numbered > 4) continue;
        kept.push_back(std::move(line));
    }
    return join(kept, "\n");
}

}  // namespace tovrin::runs
