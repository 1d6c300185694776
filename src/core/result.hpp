// Failures are values: an operation answers a value or an English message.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace tovrin {

// The message of a failed operation, passed to the interface unchanged.
struct Error {
    std::string message;
};

// Returns a bare Error, which converts implicitly to whatever Result the calling function returns.
inline Error fail(std::string message) { return Error{std::move(message)}; }

template <class T>
class [[nodiscard]] Result {
public:
    // Choosing the alternative by index keeps value and error apart even where T and Error convert
    // to each other.
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Result(Error e) : v_(std::in_place_index<1>, std::move(e)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(v_); }
    // Check ok() first: on a failed result std::get throws std::bad_variant_access.
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    // Only for a failed result; on success this throws, whereas Result<void> answers an empty
    // string.
    const std::string& error() const { return std::get<1>(v_).message; }
    Error take_error() const { return std::get<1>(v_); }

private:
    std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    // The flag, not the text, marks failure, so an empty message still counts as failed.
    Result(Error e) : err_(std::move(e.message)), failed_(true) {}

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const std::string& error() const { return err_; }
    Error take_error() const { return Error{err_}; }

private:
    std::string err_;
    bool failed_ = false;
};

using Status = Result<void>;

}  // namespace tovrin

// Propagates a failure: `TRY(auto x, expr);` or `TRY_VOID(expr);`
#define TOVRIN_CAT2(a, b) a##b
#define TOVRIN_CAT(a, b) TOVRIN_CAT2(a, b)
// Expands to several statements so that `decl` stays in the caller's scope; it therefore needs
// braces under an `if`, and two on one line would clash.
#define TRY(decl, expr)                                             \
    auto TOVRIN_CAT(try_, __LINE__) = (expr);                       \
    if (!TOVRIN_CAT(try_, __LINE__)) return TOVRIN_CAT(try_, __LINE__).take_error(); \
    decl = std::move(TOVRIN_CAT(try_, __LINE__)).value()
#define TRY_VOID(expr)                                  \
    do {                                                \
        auto try_v_ = (expr);                           \
        if (!try_v_) return try_v_.take_error();        \
    } while (0)
