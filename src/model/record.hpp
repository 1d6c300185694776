// How records and enumerations are described once and read from / written to JSON.
//
// A record lists its fields in `Fields<R>::list`, in the order they are written:
//
//   template <> struct Fields<Page> {
//       static constexpr std::string_view name = "Page";
//       static constexpr auto list = std::tuple{required("id", &Page::id), ...};
//   };
//
// Reading a field, by its kind:
//   required         the key must be there; null only where the field's own type takes it
//   defaulted        a missing key leaves the member's default initializer; null is refused
//   optional         a std::optional member; a missing key or null reads as none
// Writing a field: always, only when set (optional members), or only when not empty.
// Keys the record does not know are skipped. A failed read names what was wrong in the
// serde-like words of core/json.hpp; a missing key is reported only after every present
// field has read, and then the first missing one in table order.
//
// An enumeration lists its JSON strings in `EnumNames<E>::names`, in declared order; one may
// name a catch-all value that any other string reads as.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "core/json.hpp"
#include "core/result.hpp"

namespace tovrin::model {

enum class Read { required, defaulted, optional };
enum class Write { always, when_set, when_not_empty };

template <class R, class M>
struct Field {
    std::string_view key;
    M R::*member;
    Read read;
    Write write;
};

template <class T>
inline constexpr bool is_optional_v = false;
template <class T>
inline constexpr bool is_optional_v<std::optional<T>> = true;

template <class R, class M>
constexpr Field<R, M> required(std::string_view key, M R::*m) {
    return {key, m, Read::required, Write::always};
}
template <class R, class M>
constexpr Field<R, M> defaulted(std::string_view key, M R::*m) {
    return {key, m, Read::defaulted, Write::always};
}
// Defaulted when read, left out when empty.
template <class R, class M>
constexpr Field<R, M> unless_empty(std::string_view key, M R::*m) {
    return {key, m, Read::defaulted, Write::when_not_empty};
}
// Missing or null reads as none; written only when set.
template <class R, class M>
constexpr Field<R, M> optional(std::string_view key, M R::*m) {
    static_assert(is_optional_v<M>, "an optional field needs a std::optional member");
    return {key, m, Read::optional, Write::when_set};
}
// Missing or null reads as none; always written, none as null.
template <class R, class M>
constexpr Field<R, M> nullable(std::string_view key, M R::*m) {
    static_assert(is_optional_v<M>, "a nullable field needs a std::optional member");
    return {key, m, Read::optional, Write::always};
}

template <class R>
struct Fields;

template <class E>
struct EnumNames;

template <class R, class = void>
inline constexpr bool has_fields_v = false;
template <class R>
inline constexpr bool has_fields_v<R, std::void_t<decltype(Fields<R>::list)>> = true;

template <class E, class = void>
inline constexpr bool has_enum_names_v = false;
template <class E>
inline constexpr bool has_enum_names_v<E, std::void_t<decltype(EnumNames<E>::names)>> = true;

template <class E, class = void>
inline constexpr bool has_catch_all_v = false;
template <class E>
inline constexpr bool has_catch_all_v<E, std::void_t<decltype(EnumNames<E>::catch_all)>> = true;

// "expected one of `a`, `b`, `c`", or the shorter forms for one or two names.
std::string expected_names(const std::string_view* names, std::size_t count);
Error unknown_variant(std::string_view got, const std::string_view* names, std::size_t count);
Error missing_field(std::string_view key);

template <class E>
std::string_view enum_name(E e) {
    return EnumNames<E>::names[static_cast<std::size_t>(e)];
}

template <class E>
Result<E> read_enum(const Json& v) {
    using N = EnumNames<E>;
    if (!v.is_string()) return invalid_type(v, "enum " + std::string(N::type));
    const auto& s = v.get_ref<const std::string&>();
    for (std::size_t i = 0; i < N::names.size(); ++i)
        if (N::names[i] == s) return static_cast<E>(i);
    if constexpr (has_catch_all_v<E>) {
        return N::catch_all;
    } else {
        return unknown_variant(s, N::names.data(), N::names.size());
    }
}

namespace detail {

template <class M>
bool should_write(Write w, const M& m) {
    if constexpr (is_optional_v<M>) {
        if (w == Write::when_set) return m.has_value();
    }
    if constexpr (requires { m.empty(); }) {
        if (w == Write::when_not_empty) return !m.empty();
    }
    return true;
}

// Reads one field into `out`; returns false when reading must stop.
template <class R, class M>
bool read_field(const Json& obj, R& out, const Field<R, M>& f, std::optional<Error>& err,
                std::optional<std::string_view>& missing) {
    auto it = obj.find(f.key);
    if (it == obj.end()) {
        if (f.read == Read::required && !missing) missing = f.key;
        return true;
    }
    if constexpr (is_optional_v<M>) {
        if (f.read == Read::optional && it->is_null()) {
            (out.*f.member).reset();
            return true;
        }
    }
    auto r = JsonCodec<M>::read(*it);
    if (!r) {
        err = r.take_error();
        return false;
    }
    out.*f.member = std::move(r).value();
    return true;
}

}  // namespace detail

template <class R>
Result<R> read_record(const Json& v) {
    if (!v.is_object()) return invalid_type(v, "struct " + std::string(Fields<R>::name));
    R out{};
    std::optional<Error> err;
    std::optional<std::string_view> missing;
    std::apply([&](const auto&... f) { (detail::read_field(v, out, f, err, missing) && ...); },
               Fields<R>::list);
    if (err) return *err;
    if (missing) return missing_field(*missing);
    return out;
}

template <class R>
OJson write_record(const R& r) {
    OJson o = OJson::object();
    std::apply(
        [&](const auto&... f) {
            ((detail::should_write(f.write, r.*f.member)
                  ? void(o[std::string(f.key)] = to_json(r.*f.member))
                  : void()),
             ...);
        },
        Fields<R>::list);
    return o;
}

// A record read from a file's whole text: one JSON value, white space around it allowed.
template <class T>
Result<T> parse_record(std::string_view text) {
    TRY(Json v, parse_json(text));
    return JsonCodec<T>::read(v);
}

}  // namespace tovrin::model

namespace tovrin {

template <class R>
struct JsonCodec<R, std::enable_if_t<model::has_fields_v<R>>> {
    static Result<R> read(const Json& v) { return model::read_record<R>(v); }
    static OJson write(const R& r) { return model::write_record(r); }
};

template <class E>
struct JsonCodec<E, std::enable_if_t<model::has_enum_names_v<E>>> {
    static Result<E> read(const Json& v) { return model::read_enum<E>(v); }
    static OJson write(E e) { return std::string(model::enum_name(e)); }
};

}  // namespace tovrin
