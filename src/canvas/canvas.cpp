/*
 * Reads a project's canvas folder into one document and writes its parts back. Reading is strict
 * about the layout but lenient about nodes: a broken canvas.json fails the call, while a broken
 * node is left out. Calls that change canvas.json, and the conditional file write, run under a
 * per-project lock from lock_layout; the other writers do not take it. That lock is not recursive,
 * so code that holds it must not call a function here that takes it. Ids are validated and folders
 * checked for containment before a node is touched.
 */
#include "canvas/canvas.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <system_error>

#include "canvas/nodes.hpp"
#include "core/base64.hpp"
#include "core/paths.hpp"
#include "core/storage.hpp"
#include "core/text.hpp"

namespace tovrin::canvas {

namespace {

// True when `<root>/.tovrin/nodes` is that folder itself, with no link on the way out of it.
bool nodes_folder_is_real(const fs::path& root) { return nodes_folder(root).ok(); }

// Drops the reason for a failure, so callers treat a missing file and an unreadable one alike.
std::optional<std::string> read_text(const fs::path& p) {
    auto r = read_file(p);
    if (!r) return std::nullopt;
    return std::move(r).value();
}

}  // namespace

Result<fs::path> node_dir(const fs::path& root, std::string_view id) {
    TRY_VOID(validate_id(id));
    fs::path dir = node_path(root, id);
    std::error_code ec;
    // The folder test follows links, so a link to a folder elsewhere passes it; the containment
    // check is what turns that one away.
    if (!fs::is_directory(dir, ec) || !inside_nodes(root, dir))
        return fail("no node named " + std::string(id));
    return dir;
}

std::string node_url(std::string_view root_b64, std::string_view id, std::string_view entry) {
    std::string url = "tovrin://localhost/";
    url.append(root_b64).append("/").append(id).append("/");
    bool first = true;
    // Splitting first keeps the slashes as separators while each name is encoded: "img/a b.html"
    // ends as "img/a%20b.html". The root text and the id are appended as they are, so they must
    // already suit a URL.
    for (const auto& segment : split(entry, '/')) {
        if (!first) url += '/';
        url += percent_encode(segment);
        first = false;
    }
    return url;
}

// ---- Reading ----

Result<model::CanvasLayout> read_layout(const fs::path& tovrin_folder) {
    const fs::path file = tovrin_folder / "canvas.json";
    struct stat st{};
    if (::stat(file.c_str(), &st) != 0) return model::CanvasLayout{};
    auto text = read_file(file);
    // A file that is there but cannot be read or parsed is a failure, not a default layout.
    // Removing or setting aside a node therefore stops before it could replace that file with an
    // empty one.
    if (!text) return fail("could not read canvas.json: " + text.error());
    if (!is_valid_utf8(*text)) return fail("could not read canvas.json: stream did not contain valid UTF-8");
    auto layout = model::parse_record<model::CanvasLayout>(*text);
    if (!layout) return fail("canvas.json is not valid: " + layout.error());
    return layout;
}

// The root finds the files and the root text only goes into the node URLs, so the two may be
// spelled differently.
Result<model::CanvasDoc> read_doc(const fs::path& root, std::string_view root_text) {
    TRY(const fs::path folder, canvas_folder(root));
    model::CanvasDoc doc;
    TRY(doc.layout, read_layout(folder));
    const std::string b64 = base64url_encode(root_text);
    const fs::path nodes = folder / "nodes";

    // Names and entry types; links and unknown types are examined one by one below.
    std::vector<std::pair<std::string, unsigned char>> entries;
    // A nodes folder that cannot be opened leaves the list empty, and the canvas is answered
    // without nodes.
    if (DIR* d = ::opendir(nodes.c_str())) {
        while (dirent* e = ::readdir(d)) {
            std::string_view name = e->d_name;
            if (name == "." || name == "..") continue;
            entries.emplace_back(std::string(name), e->d_type);
        }
        ::closedir(d);
    }
    std::sort(entries.begin(), entries.end());
    // Checked once for the whole list. If it fails, the loop below stops at once and the layout
    // and session are still answered.
    const bool nodes_real = !entries.empty() && nodes_folder_is_real(root);

    for (const auto& [name, type] : entries) {
        if (!nodes_real) break;
        if (!validate_id(name)) continue;
        const fs::path dir = nodes / name;
        // A plain folder inside the real nodes folder needs no further look. Otherwise stat must
        // find a folder behind the name, and lstat then tells a link, which has to stay inside,
        // from a real folder whose type the file system did not report.
        if (type != DT_DIR) {
            struct stat st{};
            if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
            if (::lstat(dir.c_str(), &st) != 0) continue;
            if (S_ISLNK(st.st_mode) && !inside_nodes(root, dir)) continue;
        }
        auto text = read_file(dir / "node.json");
        if (!text) continue;
        auto value = parse_json(*text);
        // Without a readable, parsable node.json the entry is not a node and is skipped.
        if (!value) continue;

        model::CanvasNode node;
        node.meta = model::node_meta_from(*value, name);
        node.url = node_url(b64, name, node.meta.entry);
        if (auto c = read_text(dir / "comments.json")) {
            // Comments that do not parse leave the list empty; the node itself still appears.
            // Drawings and the session below are optional in the same way.
            if (auto comments = model::parse_comments(*c)) node.comments = std::move(comments).value();
        }
        if (auto svg = read_text(dir / "annotations.svg"); svg && is_valid_utf8(*svg))
            node.annotations = std::move(*svg);
        doc.nodes.push_back(std::move(node));
    }

    if (auto s = read_text(folder / "session.json")) {
        if (auto session = model::parse_record<model::Session>(*s)) doc.session = std::move(session).value();
    }
    return doc;
}

// ---- Writing ----

std::unique_lock<std::mutex> lock_layout(const fs::path& root) {
    static std::mutex registry_mutex;
    static std::map<std::string, std::mutex> locks;  // never shrinks: one entry per project
    std::error_code ec;
    // Different spellings of one folder must reach the same mutex. Links and dots are resolved, or
    // only the text is normalized when that fails, and trailing slashes go: "/work/app/" and
    // "/work/./app" both give "/work/app".
    fs::path key = fs::weakly_canonical(root, ec);
    if (ec) key = root.lexically_normal();
    std::string k = key.string();
    while (k.size() > 1 && k.back() == '/') k.pop_back();
    std::mutex* m;
    {
        // Guards the map alone and is released before the wait for the project's mutex, so one
        // busy project does not hold up the others. The pointer stays valid because entries of a
        // std::map do not move when others are added.
        std::lock_guard lk(registry_mutex);
        m = &locks[k];
    }
    return std::unique_lock<std::mutex>(*m);
}

Status save_layout_at(const fs::path& root, const model::CanvasLayout& layout) {
    TRY(const fs::path folder, canvas_folder(root));
    // A removal holds this lock from its read to its write. A save slipping in between would be
    // overwritten by the older layout.
    auto held = lock_layout(root);
    return write_json(folder / "canvas.json", to_json(layout));
}

Result<bool> ensure_node_at(const fs::path& root, std::string_view id, const Json& meta) {
    TRY_VOID(validate_id(id));
    if (!meta.is_object()) return fail("the node meta must be an object");
    auto named = meta.find("id");
    // The id inside the meta must match the folder, so one node's data is not written under
    // another's name. The id itself is not among the keys copied below.
    if (named == meta.end() || !named->is_string() || named->get_ref<const std::string&>() != id)
        return fail("the node meta does not name " + std::string(id));

    const std::string sid(id);
    const fs::path dir = node_path(root, id);
    // Nothing is looked at through a folder that leads out of the canvas.
    if (!inside_nodes(root, dir)) return fail(sid + " is not a node folder");
    struct stat st{};
    // Only a missing path or a real folder goes on. A folder that already has a node.json answers
    // false and is left alone, one without it receives one, and a link or a file is refused.
    if (::lstat(dir.c_str(), &st) != 0) {
        const int err = errno;
        if (err != ENOENT) return fail("could not read " + sid + ": " + errno_text(err));
    } else if (S_ISDIR(st.st_mode)) {
        std::error_code ec;
        if (fs::is_regular_file(dir / "node.json", ec)) return false;
    } else {
        return fail(sid + " is not a node folder");
    }
    if (!inside_nodes(root, dir)) return fail(sid + " is not a node folder");

    Json out = Json::object();
    // Only these keys reach the file; others in the meta are dropped.
    for (const char* key : {"title", "kind", "w", "h", "entry", "status", "by", "updatedAt", "note",
                            "group", "from"}) {
        if (auto it = meta.find(key); it != meta.end()) out[key] = *it;
    }
    // An entry that is missing, not text, or a path safe_join refuses is replaced, so the stored
    // entry names a place inside the node folder.
    auto entry = out.find("entry");
    if (entry == out.end() || !entry->is_string() ||
        !safe_join(dir, entry->get_ref<const std::string&>()))
        out["entry"] = "index.html";

    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec && !fs::is_directory(dir)) return fail("could not create " + sid + ": " + errno_text(ec.value()));
    TRY_VOID(write_json(dir / "node.json", out));
    return true;
}

Status remove_node_at(const fs::path& root, std::string_view id) {
    TRY_VOID(validate_id(id));
    const std::string sid(id);
    TRY(const fs::path folder, canvas_folder(root));
    auto held = lock_layout(root);
    TRY(model::CanvasLayout layout, read_layout(folder));

    // Only a folder of the canvas is deleted: a link is removed itself, never its target,
    // and nothing is deleted through a `.tovrin` or `nodes` that leads elsewhere.
    const fs::path dir = node_path(root, id);
    struct stat st{}, lst{};
    // The first stat follows links and requires a folder at the end; lstat then tells whether the
    // name itself is a link. A link that leads nowhere fails the first test and stays.
    if (::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && ::lstat(dir.c_str(), &lst) == 0 &&
        nodes_folder_is_real(root)) {
        std::error_code ec;
        if (S_ISLNK(lst.st_mode))
            fs::remove(dir, ec);
        else
            fs::remove_all(dir, ec);
        // A failed deletion returns before the layout is written, so the references to the node
        // are kept and the call can be repeated.
        if (ec) return fail("could not delete " + sid + ": " + errno_text(ec.value()));
    }

    // Reached without a folder too, which clears references left behind by a node that is already
    // gone.
    layout = model::without_node(std::move(layout), sid);
    return write_json(folder / "canvas.json", to_json(layout));
}

Result<std::string> set_aside_node_at(const fs::path& root, std::string_view id, std::string_view stamp) {
    TRY_VOID(validate_id(id));
    const std::string sid(id);
    // The stamp becomes part of a folder name, so slashes and dots are kept out.
    if (stamp.empty() || !std::all_of(stamp.begin(), stamp.end(), [](char c) {
            return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
        }))
        return fail("not a valid stamp");
    TRY(const fs::path folder, canvas_folder(root));
    auto held = lock_layout(root);
    TRY(model::CanvasLayout layout, read_layout(folder));

    std::string moved;
    const fs::path dir = node_path(root, id);
    struct stat st{};
    if (::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && nodes_folder_is_real(root)) {
        TRY(const fs::path aside, canvas_subfolder(root, ".conflicts"));
        std::error_code ec;
        fs::create_directories(aside, ec);
        // A link is refused even when it leads to a folder, so the node is not moved out through
        // it.
        if (!fs::is_directory(aside, ec) || fs::is_symlink(aside, ec))
            return fail("could not keep " + sid + ": .conflicts is not a folder");
        const std::string name = sid + "-" + std::string(stamp);
        std::string pick = name;
        // The status of the name itself is asked for, so a broken link also counts as taken. With
        // "hero-s1" in use the next try is "hero-s1-2". The search matters because rename would
        // replace an empty folder of the same name.
        for (int n = 2; fs::exists(fs::symlink_status(aside / pick, ec)); ++n) pick = name + "-" + std::to_string(n);
        // The rename moves the name as it stands: a node that is a link is moved as a link, and
        // its target is not touched.
        if (::rename(dir.c_str(), (aside / pick).c_str()) != 0)
            return fail("could not keep " + sid + ": " + errno_text(errno));
        moved = ".conflicts/" + pick;
    }

    layout = model::without_node(std::move(layout), sid);
    TRY_VOID(write_json(folder / "canvas.json", to_json(layout)));
    return moved;
}

Result<bool> write_node_file_if_at(const fs::path& root, std::string_view id, std::string_view file,
                                   std::string_view contents,
                                   const std::optional<std::string>& expected) {
    TRY(fs::path dir, node_dir(root, id));
    TRY(fs::path target, safe_join(dir, file));
    // Comparing and writing happen under one lock, so of two calls expecting the same old text the
    // second sees the first one's result. write_node_file_at does not take this lock and is not
    // held back by it.
    auto held = lock_layout(root);
    struct stat st{};
    const bool exists = ::lstat(target.c_str(), &st) == 0;
    if (!expected) {
        if (exists) return false;
    } else {
        if (!exists) return false;
        auto now = read_text(target);
        // The comparison is byte for byte, and a file that cannot be read counts as changed. An
        // empty expected text matches an empty file, unlike nullopt, which needs the file to be
        // absent.
        if (!now || *now != *expected) return false;
    }
    TRY_VOID(write_atomic(target, contents));
    return true;
}

Status write_node_file_at(const fs::path& root, std::string_view id, std::string_view file,
                          std::string_view contents) {
    fs::path dir;
    // Only this exact name may create the node folder; other files need a node that already
    // exists.
    if (file == "node.json") {
        TRY_VOID(validate_id(id));
        dir = node_path(root, id);
        // Has to come before the folders are created, since create_directories would follow a link
        // out of the canvas.
        if (!inside_nodes(root, dir)) return fail(std::string(id) + " is not a node folder");
        std::error_code ec;
        fs::create_directories(dir, ec);
        if (ec && !fs::is_directory(dir))
            return fail("could not create " + std::string(id) + ": " + errno_text(ec.value()));
    } else {
        TRY(dir, node_dir(root, id));
    }
    TRY(fs::path target, safe_join(dir, file));
    return write_atomic(target, contents);
}

Status write_comments_at(const fs::path& root, std::string_view id,
                         const std::vector<model::NodeComment>& comments) {
    TRY(fs::path dir, node_dir(root, id));
    // Replaces the whole list, so comments missing from the argument are gone afterwards.
    return write_json(dir / "comments.json", to_json(comments));
}

Status write_annotations_at(const fs::path& root, std::string_view id, std::string_view svg) {
    TRY(fs::path dir, node_dir(root, id));
    // The text is stored unchecked; read_doc leaves a drawing out when it is not valid UTF-8.
    return write_atomic(dir / "annotations.svg", svg);
}

}  // namespace tovrin::canvas
