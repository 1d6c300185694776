// Terminal nodes: claiming a node folder, the terminal record inside node.json, and the
// listing of a project's terminals.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>

#include "core/clock.hpp"
#include "core/paths.hpp"
#include "core/storage.hpp"
#include "core/text.hpp"
#include "terminal/host_state.hpp"

namespace tovrin::terminal {

namespace {

// The keys that JsonCodec<TerminalMeta>::write can produce. patch_meta() carries every other key
// of the old record over unchanged, so a member added to that writer must be added here too, or
// its raw value would overwrite the normalised one.
const char* const META_KEYS[] = {"cwd",  "shell", "command", "status",    "exitCode", "signal",
                                 "pid",  "cols",  "rows",    "startedAt", "endedAt",  "by"};

// A JSON number as the nearest integer (halves away from zero), saturated to 64 bits.
std::int64_t saturated(const Json& v) {
    constexpr auto lo = std::numeric_limits<std::int64_t>::min();
    constexpr auto hi = std::numeric_limits<std::int64_t>::max();
    // Checked first because is_number_integer() is also true for unsigned values, and reading one
    // above the signed maximum as int64 would wrap to a negative number.
    if (v.is_number_unsigned()) {
        auto u = v.get<std::uint64_t>();
        return u > static_cast<std::uint64_t>(hi) ? hi : static_cast<std::int64_t>(u);
    }
    if (v.is_number_integer()) return v.get<std::int64_t>();
    double r = std::round(v.get<double>());
    // As a double this literal is 2^63, one past hi, so the test catches values whose cast would
    // be undefined: 1e30 gives hi, while 2.5 has become 3 and is cast.
    if (r >= 9223372036854775807.0) return hi;
    if (r <= -9223372036854775808.0) return lo;
    return static_cast<std::int64_t>(r);
}

// A wrong type gives the fallback, a number out of range the nearest limit: for cols, the string
// "80" gives 120 and -5 gives 2. The upper limit is the largest 32-bit value, not the 500 that
// claim_node() applies.
std::uint32_t size_member(const Json& v, std::uint32_t lo, std::uint32_t fallback) {
    if (!v.is_number()) return fallback;
    std::int64_t n = saturated(v);
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(n, lo, 4294967295LL));
}

std::optional<std::string> nonempty_text(const Json& obj, const char* key) {
    auto it = obj.find(key);
    if (it == obj.end() || !it->is_string() || it->get_ref<const std::string&>().empty())
        return std::nullopt;
    return it->get<std::string>();
}

std::string now_iso() { return iso_from_ms(std::max<std::int64_t>(now_ms(), 0)); }

}  // namespace

std::optional<Json> read_json(const fs::path& path) {
    auto text = read_file(path);
    if (!text) return std::nullopt;
    auto v = parse_json(*text);
    if (!v) return std::nullopt;
    return std::move(*v);
}

// Fails only for a non-object; a missing or mistyped member gets a default or stays empty.
// patch_meta() relies on that when it dereferences the result for a record it knows is an object.
std::optional<TerminalMeta> normalise_meta(const Json& v) {
    if (!v.is_object()) return std::nullopt;
    TerminalMeta m;
    auto member = [&](const char* key) -> const Json* {
        auto it = v.find(key);
        return it == v.end() ? nullptr : &*it;
    };
    auto text = [&](const char* key) {
        const Json* x = member(key);
        return x && x->is_string() ? x->get<std::string>() : std::string();
    };
    m.cwd = text("cwd");
    m.shell = text("shell");
    m.command = nonempty_text(v, "command");
    std::string status = text("status");
    // An unknown or missing status counts as running, so terminals() can still mark such a record
    // as lost.
    m.status = status == "pending"  ? TerminalStatus::Pending
               : status == "exited" ? TerminalStatus::Exited
                                    : TerminalStatus::Running;
    // Null and absent stay distinct: null sets the outer optional with an empty inner one, while a
    // missing key or a string leaves the outer one empty.
    if (const Json* x = member("exitCode")) {
        if (x->is_null())
            m.exit_code = std::optional<std::int64_t>();
        else if (x->is_number())
            m.exit_code = std::optional<std::int64_t>(saturated(*x));
    }
    m.signal = nonempty_text(v, "signal");
    if (const Json* x = member("pid"); x && x->is_number()) m.pid = saturated(*x);
    m.cols = member("cols") ? size_member(*member("cols"), 2, 120) : 120;
    m.rows = member("rows") ? size_member(*member("rows"), 1, 32) : 32;
    m.started_at = nonempty_text(v, "startedAt");
    m.ended_at = nonempty_text(v, "endedAt");
    m.by = nonempty_text(v, "by");
    return m;
}

// Each run of other characters becomes one hyphen, written only when a letter or digit follows, so
// none leads or trails: "Build & Test!" gives "build-test". Bytes outside ASCII count as other,
// and a title without an ASCII letter or digit gives an empty slug.
std::string slug_of(const std::string& title) {
    std::string slug;
    bool gap = false;
    for (char c : to_lower_ascii(title)) {
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            if (gap && !slug.empty()) slug += '-';
            gap = false;
            slug += c;
        } else {
            gap = true;
        }
    }
    if (slug.size() > 40) slug.resize(40);
    while (!slug.empty() && slug.back() == '-') slug.pop_back();
    return slug;
}

// A missing, NaN or infinite value takes the fallback. With limits 2 and 500, 80.5 gives 81 and
// 0.4 rounds to 0 and is raised to 2.
std::uint32_t clamp_size(std::optional<double> v, std::uint32_t fallback, std::uint32_t lo,
                         std::uint32_t hi) {
    double x = v && std::isfinite(*v) ? std::round(*v) : fallback;
    return static_cast<std::uint32_t>(std::clamp(x, static_cast<double>(lo), static_cast<double>(hi)));
}

// With an id, this only checks the existing node and holds it: node.json is not touched, and cwd
// and status go unused. Without one, it picks a title and a folder name, creates the folder, holds
// it and writes the first record.
Result<NodeClaim> TerminalHost::claim_node(const std::string& root, const TerminalOpenRequest& req,
                                           const std::string& cwd, TerminalStatus status) {
    if (req.id) {
        TRY_VOID(validate_id(*req.id));
        auto node = read_terminal_file(root, *req.id);
        if (!node) return fail("no terminal node '" + *req.id + "'");
        // A pending node belongs to an agent's command that waits for the person.
        if (node->meta.status == TerminalStatus::Pending)
            return fail("terminal " + *req.id + " is waiting for the person's approval");
        return hold(root, *req.id);
    }

    std::uint32_t cols = clamp_size(req.cols, 120, 2, 500);
    std::uint32_t rows = clamp_size(req.rows, 32, 1, 300);
    std::string title, base;
    if (req.title) {
        title = *req.title;
        base = slug_of(title);
        if (base.empty()) base = "terminal";
    } else {
        base = "term";
        if (req.command) {
            std::u32string words;
            // Working on code points keeps the later cut at 48 from splitting a UTF-8 sequence.
            // Leading whitespace is dropped and each inner run shrinks to one space, so "  ls
            // -la " gives "ls -la".
            for (char32_t c : utf8_decode(*req.command)) {
                if (is_unicode_whitespace(c)) {
                    if (!words.empty() && words.back() != U' ') words += U' ';
                } else {
                    words += c;
                }
            }
            if (!words.empty() && words.back() == U' ') words.pop_back();
            if (words.size() > 48) words.resize(48);
            title = utf8_encode(words);
        } else {
            title = "Terminal";
        }
    }

    TRY(const fs::path nodes, nodes_folder(root));
    std::error_code ec;
    fs::create_directories(nodes, ec);
    if (ec && !fs::is_directory(nodes))
        return fail("could not create " + nodes.string() + ": " + errno_text(ec.value()));

    std::string id;
    for (int n = 1;; ++n) {
        if (base == "term")
            id = "term-" + std::to_string(n);
        else
            id = n == 1 ? base : base + "-" + std::to_string(n);
        // mkdir tests and takes the name in one step, so two callers cannot get the same folder. A
        // taken name moves on: "build", "build-2", "build-3", or "term-1", "term-2" when there is
        // no title.
        if (::mkdir((nodes / id).c_str(), 0777) == 0) break;
        if (errno != EEXIST) return fail("could not create the node folder: " + errno_text(errno));
    }
    // Held before node.json appears, because terminals() marks a running record without a live
    // process as lost unless the node is claimed.
    TRY(NodeClaim claim, hold(root, id));

    TerminalMeta meta;
    meta.cwd = cwd;
    meta.shell = inner_->shell;
    meta.command = req.command;
    meta.status = status;
    meta.cols = cols;
    meta.rows = rows;
    meta.by = req.by;
    Json doc = Json::object();
    doc["id"] = id;
    doc["title"] = title;
    doc["kind"] = "terminal";
    doc["w"] = 720;
    doc["h"] = 420;
    doc["entry"] = "index.html";
    doc["status"] = "ready";
    doc["by"] = req.by.value_or("you");
    doc["updatedAt"] = now_iso();
    doc["terminal"] = to_generic(to_json(meta));
    TRY_VOID(write_json(nodes / id / "node.json", doc));
    return claim;
}

Status TerminalHost::patch_meta(const std::string& root, const std::string& id, const Patch& patch,
                                const std::optional<std::string>& title) {
    TRY_VOID(validate_id(id));
    auto mu = node_lock(root, id);
    // Covers the read, the merge and the write together, so two patches of one node cannot both
    // start from the same old document and lose a change.
    std::lock_guard lk(*mu);
    TRY(const fs::path dir, node_folder(root, id));
    fs::path path = dir / "node.json";
    auto doc = read_json(path);
    // A missing or unreadable node.json counts as success with nothing written, so a patch never
    // creates one.
    if (!doc || !doc->is_object()) return {};

    Json record = Json::object();
    if (auto it = doc->find("terminal"); it != doc->end() && it->is_object()) record = *it;
    for (const auto& [k, v] : patch.sets) record[k] = v;
    // Removes come after sets, so a key named in both ends up gone.
    for (const auto& k : patch.removes) record.erase(k);

    Json clean = to_generic(to_json(*normalise_meta(record)));
    for (auto it = record.begin(); it != record.end(); ++it)
        if (std::find(std::begin(META_KEYS), std::end(META_KEYS), it.key()) == std::end(META_KEYS))
            clean[it.key()] = it.value();
    (*doc)["terminal"] = std::move(clean);
    (*doc)["updatedAt"] = now_iso();
    if (title) (*doc)["title"] = *title;
    return write_json(path, *doc);
}

// The result of the patch is dropped and the file read again, so the caller gets what is on disk;
// if the write failed, that may still say running.
std::optional<TerminalFileState> TerminalHost::mark_lost(const std::string& root,
                                                         const std::string& id) {
    Patch p;
    p.set("status", "exited").set("exitCode", nullptr).set("signal", "host-lost").set("endedAt", now_iso());
    p.remove("pid");
    (void)patch_meta(root, id, p, std::nullopt);
    return read_terminal_file(root, id);
}

std::optional<TerminalFileState> TerminalHost::read_terminal_file(const std::string& root,
                                                                  const std::string& id) const {
    auto folder = node_folder(root, id);
    if (!folder) return std::nullopt;
    const fs::path& dir = *folder;
    auto doc = read_json(dir / "node.json");
    if (!doc || !doc->is_object()) return std::nullopt;
    auto kind = doc->find("kind");
    auto record = doc->find("terminal");
    if (kind == doc->end() || *kind != "terminal" || record == doc->end()) return std::nullopt;
    auto meta = normalise_meta(*record);
    if (!meta) return std::nullopt;
    TerminalFileState f;
    f.meta = std::move(*meta);
    f.id = id;
    auto title = doc->find("title");
    f.title = title != doc->end() && title->is_string() ? title->get<std::string>() : id;
    LogPaths paths = log_paths(dir);
    // The start offset plus the log's size gives the end position: a start of 4096 with 1000 bytes
    // on disk gives 5096.
    f.total = read_offsets(paths.offsets).start + size_of(paths.log);
    return f;
}

std::vector<TerminalFileState> TerminalHost::list_terminal_files(const std::string& root) const {
    std::vector<std::string> names;
    auto nodes = nodes_folder(root);
    if (!nodes) return {};
    std::error_code ec;
    fs::directory_iterator it(*nodes, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        // A separate error code, so an entry that cannot be examined is skipped without ending the
        // loop through ec.
        std::error_code sec;
        if (!it->is_directory(sec)) continue;
        std::string name = utf8_lossy(it->path().filename().string());
        if (starts_with(name, ".")) continue;
        names.push_back(std::move(name));
    }
    // Byte order, so "term-10" comes before "term-2".
    std::sort(names.begin(), names.end());
    std::vector<TerminalFileState> out;
    for (const auto& name : names)
        if (auto f = read_terminal_file(root, name)) out.push_back(std::move(*f));
    return out;
}

std::vector<TerminalInfo> TerminalHost::terminals(const std::string& root) {
    bool served = is_served(root);
    std::vector<TerminalInfo> out;
    for (auto& f : list_terminal_files(root)) {
        bool live = is_live(root, f.id);
        // A running record without a process in this host is left from an earlier run; a
        // node that is being started right now is not.
        if (served && !live && f.meta.status == TerminalStatus::Running && !is_claimed(root, f.id))
            if (auto lost = mark_lost(root, f.id)) f = std::move(*lost);
        out.push_back(TerminalInfo{f.id, f.title, f.meta, f.total, live});
    }
    return out;
}

}  // namespace tovrin::terminal
