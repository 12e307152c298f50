#pragma once
// Errors travel as values carrying the exact text the page or the user sees.
#include <string>
#include <utility>
#include <variant>

namespace quorvex {

struct Error {
  std::string message;
};

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::move(value)) {}
  Result(Error error) : state_(std::move(error)) {}

  bool ok() const { return std::holds_alternative<T>(state_); }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<T>(state_); }
  const T& value() const& { return std::get<T>(state_); }
  T&& value() && { return std::get<T>(std::move(state_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  const std::string& error() const { return std::get<Error>(state_).message; }

 private:
  std::variant<T, Error> state_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error.message)), failed_(true) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const std::string& error() const { return error_; }

 private:
  std::string error_;
  bool failed_ = false;
};

inline Error fail(std::string message) { return Error{std::move(message)}; }

}  // namespace quorvex

// Declares `name` with the value of `expr` (a Result), or returns its error from the enclosing
// function, which returns a Result of any type. (`name` is a name: it cannot be parenthesized.)
// NOLINTBEGIN(bugprone-macro-parentheses)
#define QUORVEX_TRY(name, expr)                                        \
  auto name##_result_ = (expr);                                        \
  if (!name##_result_) return ::quorvex::fail(name##_result_.error()); \
  auto name = std::move(name##_result_).value()
// NOLINTEND(bugprone-macro-parentheses)

// Returns the error of `expr` (a Result<void>) from the enclosing function, if it failed.
#define QUORVEX_CHECK(expr)                          \
  do {                                               \
    if (auto check_result_ = (expr); !check_result_) \
      return ::quorvex::fail(check_result_.error()); \
  } while (false)
