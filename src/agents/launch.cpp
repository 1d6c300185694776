/*
 * Reads the embedded launch text into typed records. spec and launch_file each pass launch_text to
 * their reader, which parses it with parse_unique, checks that the top level is an object and
 * pulls out members one by one; the first missing or mistyped member ends the read with an error.
 * For the embedded text such an error becomes an exception, since no caller could repair it.
 */
#include "agents/launch.hpp"

#include <optional>
#include <set>
#include <stdexcept>

#include "agents/launch_json.hpp"
#include "core/json.hpp"

namespace tovrin::agents {

namespace {

// Parses JSON text, refusing an object that names a member twice.
Result<Json> parse_unique(std::string_view text) {
    // One set of names for each object still open, innermost last. In {"a": {"a": 1}} the two
    // names fall into different sets and are accepted; {"a": 1, "a": 2} is refused.
    std::vector<std::set<std::string>> open;
    std::optional<std::string> repeated;
    Json::parser_callback_t track = [&](int, Json::parse_event_t ev, Json& parsed) {
        if (ev == Json::parse_event_t::object_start) {
            open.emplace_back();
        } else if (ev == Json::parse_event_t::object_end) {
            if (!open.empty()) open.pop_back();
        } else if (ev == Json::parse_event_t::key && !open.empty()) {
            const auto& name = parsed.get_ref<const std::string&>();
            // Remembers the first repeat and lets parsing go on, so a syntax error later in the
            // text is reported in preference to it.
            if (!open.back().insert(name).second && !repeated) repeated = name;
        }
        // False would drop the value from the result.
        return true;
    };
    // Runs before the parser, so text nested too deeply is never parsed.
    if (auto depth = check_json_depth(text); !depth) return depth.take_error();
    Json v;
    try {
        v = Json::parse(text.begin(), text.end(), track);
    } catch (const std::exception&) {
        // The same text again, for the parser's message without the callback.
        auto r = parse_json(text);
        if (!r) return r.take_error();
        return fail("the launch file does not parse");
    }
    if (repeated) return fail("duplicate field `" + *repeated + "`");
    return v;
}

template <class T>
Result<T> member(const Json& obj, const char* name) {
    auto it = obj.find(name);
    if (it == obj.end()) return fail(std::string("missing field `") + name + "`");
    return from_json<T>(*it);
}

Status object(const Json& v) {
    // Checked before `member` is used, so a value of another type is reported as such and not as a
    // missing field.
    if (!v.is_object()) return invalid_type(v, "a map");
    return {};
}

Result<Installer> read_installer(const Json& v) {
    TRY_VOID(object(v));
    Installer i;
    TRY(i.package, member<std::string>(v, "package"));
    TRY(i.version, member<std::string>(v, "version"));
    return i;
}

Result<ChromeSpec> read_chrome(const Json& v) {
    TRY_VOID(object(v));
    ChromeSpec c;
    TRY(c.build_id, member<std::string>(v, "buildId"));
    TRY(c.approx_mb, member<std::uint32_t>(v, "approxMb"));
    return c;
}

Result<BrowserSpec> read_browser(const Json& v) {
    TRY_VOID(object(v));
    BrowserSpec b;
    TRY(b.server, member<std::string>(v, "server"));
    TRY(b.package, member<std::string>(v, "package"));
    TRY(b.version, member<std::string>(v, "version"));
    TRY(b.viewport, member<std::string>(v, "viewport"));
    // Fetched as raw JSON first, so an absent section is reported under its own name, not as a
    // missing field inside it.
    TRY(auto installer, member<Json>(v, "installer"));
    TRY(b.installer, read_installer(installer));
    TRY(auto chrome, member<Json>(v, "chrome"));
    TRY(b.chrome, read_chrome(chrome));
    return b;
}

template <class T>
T embedded(Result<T> r) {
    if (!r) throw std::logic_error("plugin/launch.json is valid");
    return std::move(r).value();
}

}  // namespace

std::string_view launch_text() {
    return {reinterpret_cast<const char*>(generated::kLaunchJson), sizeof generated::kLaunchJson};
}

Result<ConnectSpec> read_connect_spec(std::string_view text) {
    // Repeats are looked for in the whole text, so one inside "browser" fails this reader too,
    // although it does not use that section.
    TRY(auto v, parse_unique(text));
    TRY_VOID(object(v));
    ConnectSpec s;
    TRY(s.package, member<std::string>(v, "package"));
    TRY(s.version, member<std::string>(v, "version"));
    TRY(s.subcommand, member<std::vector<std::string>>(v, "subcommand"));
    TRY(s.direct_name, member<std::string>(v, "directName"));
    return s;
}

Result<LaunchFile> read_launch_file(std::string_view text) {
    TRY(auto v, parse_unique(text));
    TRY_VOID(object(v));
    TRY(auto browser, member<Json>(v, "browser"));
    LaunchFile f;
    TRY(f.browser, read_browser(browser));
    return f;
}

ConnectSpec spec() { return embedded(read_connect_spec(launch_text())); }
LaunchFile launch_file() { return embedded(read_launch_file(launch_text())); }

}  // namespace tovrin::agents
