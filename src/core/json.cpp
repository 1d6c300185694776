/*
 * Turns text into JSON values and back, and applies the reading rules of the plain types. Parsing
 * passes the depth check first and then nlohmann, whose exceptions become failed results; writing
 * goes through one dump helper. The scalar codecs check a value's type before they extract it, and
 * describe_json words what they found for their errors.
 */
#include "core/json.hpp"

#include <cmath>
#include <limits>

#include "core/text.hpp"

namespace tovrin {

namespace {

std::string clean_message(const std::exception& e) {
    std::string m = e.what();
    // nlohmann prefixes its messages with "[json.exception.kind.N] ".
    if (!m.empty() && m[0] == '[') {
        // A message without "] " stays whole; otherwise the cut takes the two characters of the
        // separator along with the prefix.
        auto p = m.find("] ");
        if (p != std::string::npos) m.erase(0, p + 2);
    }
    return m;
}

template <class J>
Result<J> parse_as(std::string_view text) {
    if (auto depth = check_json_depth(text); !depth) return depth.take_error();
    try {
        return J::parse(text.begin(), text.end());
    } catch (const std::exception& e) {
        return fail(clean_message(e));
    }
}

template <class J>
std::string dump_with(const J& v, int indent) {
    // The replace handler writes U+FFFD for bytes that are not valid UTF-8, where the default
    // handler would throw. An indent of -1 gives the one-line form.
    std::string s = v.dump(indent, ' ', false, J::error_handler_t::replace);
    return s;
}

template <class T>
Result<T> read_integer(const Json& v, const char* name) {
    // Unsigned comes first because is_number_integer() is true for unsigned values too, and one
    // above the int64 maximum would come out negative there. For u32, 4294967296 exceeds
    // 4294967295 and is refused as an invalid value.
    if (v.is_number_unsigned()) {
        auto n = v.get<std::uint64_t>();
        if (n > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
            return invalid_value(v, name);
        return static_cast<T>(n);
    }
    if (v.is_number_integer()) {
        auto n = v.get<std::int64_t>();
        // The upper bound is compared unsigned: the u64 maximum cast to int64 would be -1 and
        // refuse every positive number. The n > 0 test keeps negatives from turning huge in that
        // cast.
        if (n < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
            (n > 0 && static_cast<std::uint64_t>(n) >
                          static_cast<std::uint64_t>(std::numeric_limits<T>::max())))
            return invalid_value(v, name);
        return static_cast<T>(n);
    }
    // Floating point lands here even when it is whole, so 1.0 is a wrong type for an integer.
    return invalid_type(v, name);
}

}  // namespace

// Brackets count only outside strings, so the text ["[\"["] reaches depth 1: the escaped quote
// does not end the string. A closer at depth 0 is ignored, which keeps the unsigned counter from
// wrapping and leaves malformed text to the parser.
Status check_json_depth(std::string_view text) {
    std::size_t depth = 0;
    bool in_string = false, escaped = false;
    for (char c : text) {
        if (in_string) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxJsonDepth)
                return fail("JSON nested deeper than " + std::to_string(kMaxJsonDepth) + " levels");
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return {};
}

Result<Json> parse_json(std::string_view text) { return parse_as<Json>(text); }
Result<OJson> parse_ojson(std::string_view text) { return parse_as<OJson>(text); }

std::string dump_compact(const OJson& v) { return dump_with(v, -1); }
std::string dump_compact(const Json& v) { return dump_with(v, -1); }
std::string dump_pretty(const OJson& v) { return dump_with(v, 2) + "\n"; }
std::string dump_pretty(const Json& v) { return dump_with(v, 2) + "\n"; }

// The members arrive in byte order of their names; the order of the original text is already gone
// from a Json.
OJson to_ordered(const Json& v) { return OJson(v); }
Json to_generic(const OJson& v) { return Json(v); }

std::string describe_json(const Json& v) {
    switch (v.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
        case Json::value_t::number_unsigned:
        case Json::value_t::number_integer: return "integer `" + v.dump() + "`";
        case Json::value_t::number_float: return "floating point `" + v.dump() + "`";
        case Json::value_t::string: return "string " + quote_debug(v.get_ref<const std::string&>());
        case Json::value_t::array: return "sequence";
        case Json::value_t::object: return "map";
        default: return "value";
    }
}

Error invalid_type(const Json& v, std::string_view expected) {
    return fail("invalid type: " + describe_json(v) + ", expected " + std::string(expected));
}
Error invalid_value(const Json& v, std::string_view expected) {
    return fail("invalid value: " + describe_json(v) + ", expected " + std::string(expected));
}

Result<std::string> JsonCodec<std::string>::read(const Json& v) {
    if (!v.is_string()) return invalid_type(v, "a string");
    return v.get<std::string>();
}
Result<bool> JsonCodec<bool>::read(const Json& v) {
    if (!v.is_boolean()) return invalid_type(v, "a boolean");
    return v.get<bool>();
}
Result<std::uint32_t> JsonCodec<std::uint32_t>::read(const Json& v) {
    return read_integer<std::uint32_t>(v, "u32");
}
Result<std::uint64_t> JsonCodec<std::uint64_t>::read(const Json& v) {
    return read_integer<std::uint64_t>(v, "u64");
}
Result<std::int32_t> JsonCodec<std::int32_t>::read(const Json& v) {
    return read_integer<std::int32_t>(v, "i32");
}
Result<std::int64_t> JsonCodec<std::int64_t>::read(const Json& v) {
    return read_integer<std::int64_t>(v, "i64");
}
Result<double> JsonCodec<double>::read(const Json& v) {
    // Integers pass as well, so 3 reads as 3.0.
    if (!v.is_number()) return invalid_type(v, "f64");
    return v.get<double>();
}

}  // namespace tovrin
