// Result<T>: a value or an Error carrying a display text.
#pragma once

#include <cassert>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace platform {

struct Error {
  std::string message;
};

inline Error make_error(std::string message) { return Error{std::move(message)}; }

// The variant holds the value at index 0 or the Error at index 1. The implicit constructors let a
// function return either a T or make_error(...) directly. Check ok() first: the accessors assert
// on the wrong state, and with asserts off std::get throws std::bad_variant_access.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}  // NOLINT

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { assert(ok()); return std::get<0>(v_); }
  const T& value() const& { assert(ok()); return std::get<0>(v_); }
  // Called on an rvalue, this moves the value out, so std::move(r).value() leaves r holding a
  // moved-from T.
  T&& value() && { assert(ok()); return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const Error& error() const { assert(!ok()); return std::get<1>(v_); }
  // The failure's display text (describe_error).
  const std::string& message() const { return error().message; }

 private:
  std::variant<T, Error> v_;
};

// Only a flag and an Error are kept; a default-constructed Result<void> is success, and ok() below
// returns one.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)), ok_(false) {}  // NOLINT

  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  const Error& error() const { assert(!ok_); return error_; }
  const std::string& message() const { return error().message; }

 private:
  Error error_{};
  bool ok_ = true;
};

inline Result<void> ok() { return {}; }

}  // namespace platform
