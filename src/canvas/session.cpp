#include "canvas/session.hpp"

#include <map>
#include <optional>
#include <string>

#include "canvas/watch.hpp"
#include "core/canvas_paths.hpp"
#include "core/lock.hpp"
#include "core/storage.hpp"

namespace tovrin::canvas {

namespace {

// The composer of the last write of each project, as the interface sent it. Keyed by the
// root with repeated and trailing separators and "." components left out.
Guarded<std::map<std::string, std::optional<Json>>>& seen() {
    static Guarded<std::map<std::string, std::optional<Json>>> table;
    return table;
}

std::string root_key(const fs::path& root) {
    std::string key;
    for (const auto& c : root) {
        std::string s = c.string();
        if (s.empty() || s == ".") continue;
        if (!key.empty() && key.back() != '/') key += '/';
        key += s;
    }
    return key;
}

}  // namespace

Status write_session_at(const fs::path& root, const model::Session& incoming) {
    TRY(const fs::path folder, canvas_folder(root));
    model::Session out = incoming;
    {
        auto table = seen().lock();
        const std::string key = root_key(root);
        if (auto it = table->find(key); it != table->end() && it->second == incoming.composer) {
            auto in_file = session_composer(folder);
            if (in_file && in_file != incoming.composer) out.composer = std::move(in_file);
        }
        (*table)[key] = incoming.composer;
    }
    return write_json(folder / "session.json", to_json(out));
}

}  // namespace tovrin::canvas
