/*
 * Keeps one JSON value in a file whose path is looked up afresh on each call, with nothing cached
 * or locked here.
 */
#include "projects/tabs.hpp"

#include "core/env.hpp"
#include "core/storage.hpp"
#include "core/text.hpp"

namespace tovrin::projects {

Result<fs::path> tabs_file() {
    if (auto f = env_nonempty("TOVRIN_TABS_FILE"); f && is_valid_utf8(*f)) return fs::path(*f);
    auto home = home_dir();
    if (!home) return fail("no home folder");
    return fs::path(*home) / ".tovrin" / "tabs.json";
}

Result<Json> read_tabs() {
    TRY(fs::path file, tabs_file());
    auto text = read_file(file);
    // Unusable content is a success holding null; only a failed tabs_file makes this call fail.
    if (!text || !is_valid_utf8(*text)) return Json(nullptr);
    auto value = parse_json(*text);
    if (!value) return Json(nullptr);
    return std::move(value).value();
}

Status write_tabs(const Json& state) {
    TRY(fs::path file, tabs_file());
    return write_json(file, state);
}

}  // namespace tovrin::projects
