// JSON values and the reading rules every command argument and file follows.
//
// `Json` is a generic value: object members are kept in ascending byte order of their names.
// `OJson` keeps insertion order: records are written with it, in their declared field order.
// `JsonCodec<T>` reads a T from a JSON value (or says why not) and writes it back; this file
// has the codecs of the plain types, the model module those of the records.
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace tovrin {

using Json = nlohmann::json;
using OJson = nlohmann::ordered_json;

// How deep arrays and objects may nest in any JSON the application reads (frames, files, agent
// lines). No record comes near it; deeper values would exhaust the stack of the recursive
// writers, copies and comparisons.
inline constexpr std::size_t kMaxJsonDepth = 256;

// Fails with "JSON nested deeper than 256 levels" when `text` opens more arrays and objects at
// once than kMaxJsonDepth. One pass over the text, no recursion; says nothing else of it.
Status check_json_depth(std::string_view text);

// Parses JSON text; duplicate member names keep the last value. Text nested deeper than
// kMaxJsonDepth is refused before it is parsed.
Result<Json> parse_json(std::string_view text);
Result<OJson> parse_ojson(std::string_view text);

// Compact text: no spaces, no line breaks; non-ASCII characters as they are.
std::string dump_compact(const OJson& v);
std::string dump_compact(const Json& v);
// Two-space indent, one entry a line, ": " after keys, [] and {} for empty, trailing newline.
std::string dump_pretty(const OJson& v);
std::string dump_pretty(const Json& v);

OJson to_ordered(const Json& v);
Json to_generic(const OJson& v);

// How a reading error names a JSON value: `integer `-1``, `string "x"`, `map`.
std::string describe_json(const Json& v);
// "invalid type: <what it is>, expected <what>"
Error invalid_type(const Json& v, std::string_view expected);
// "invalid value: <what it is>, expected <what>"
Error invalid_value(const Json& v, std::string_view expected);

template <class T, class Enable = void>
struct JsonCodec;

template <class T>
Result<T> from_json(const Json& v) {
    return JsonCodec<T>::read(v);
}
template <class T>
OJson to_json(const T& v) {
    return JsonCodec<T>::write(v);
}

template <>
struct JsonCodec<std::string> {
    static Result<std::string> read(const Json& v);
    static OJson write(const std::string& s) { return s; }
};
template <>
struct JsonCodec<bool> {
    static Result<bool> read(const Json& v);
    static OJson write(bool b) { return b; }
};
template <>
struct JsonCodec<std::uint32_t> {
    static Result<std::uint32_t> read(const Json& v);
    static OJson write(std::uint32_t n) { return n; }
};
template <>
struct JsonCodec<std::uint64_t> {
    static Result<std::uint64_t> read(const Json& v);
    static OJson write(std::uint64_t n) { return n; }
};
template <>
struct JsonCodec<std::int32_t> {
    static Result<std::int32_t> read(const Json& v);
    static OJson write(std::int32_t n) { return n; }
};
template <>
struct JsonCodec<std::int64_t> {
    static Result<std::int64_t> read(const Json& v);
    static OJson write(std::int64_t n) { return n; }
};
template <>
struct JsonCodec<double> {
    static Result<double> read(const Json& v);
    static OJson write(double d) { return d; }
};
// Any JSON value, kept as it is (members in byte order).
template <>
struct JsonCodec<Json> {
    static Result<Json> read(const Json& v) { return v; }
    static OJson write(const Json& v) { return to_ordered(v); }
};

template <class T>
struct JsonCodec<std::vector<T>> {
    static Result<std::vector<T>> read(const Json& v) {
        if (!v.is_array()) return invalid_type(v, "a sequence");
        std::vector<T> out;
        out.reserve(v.size());
        for (const auto& e : v) {
            auto r = JsonCodec<T>::read(e);
            if (!r) return r.take_error();
            out.push_back(std::move(r).value());
        }
        return out;
    }
    static OJson write(const std::vector<T>& xs) {
        OJson a = OJson::array();
        for (const auto& x : xs) a.push_back(JsonCodec<T>::write(x));
        return a;
    }
};

template <class T>
struct JsonCodec<std::map<std::string, T>> {
    static Result<std::map<std::string, T>> read(const Json& v) {
        if (!v.is_object()) return invalid_type(v, "a map");
        std::map<std::string, T> out;
        for (auto it = v.begin(); it != v.end(); ++it) {
            auto r = JsonCodec<T>::read(it.value());
            if (!r) return r.take_error();
            out.emplace(it.key(), std::move(r).value());
        }
        return out;
    }
    static OJson write(const std::map<std::string, T>& m) {
        OJson o = OJson::object();
        for (const auto& [k, x] : m) o[k] = JsonCodec<T>::write(x);
        return o;
    }
};

// Missing handling is the caller's; here null reads as none.
template <class T>
struct JsonCodec<std::optional<T>> {
    static Result<std::optional<T>> read(const Json& v) {
        if (v.is_null()) return std::optional<T>{};
        auto r = JsonCodec<T>::read(v);
        if (!r) return r.take_error();
        return std::optional<T>(std::move(r).value());
    }
    static OJson write(const std::optional<T>& o) {
        return o ? JsonCodec<T>::write(*o) : OJson(nullptr);
    }
};

}  // namespace tovrin
