#pragma once
// The program's one error type: a message plus the chain of its causes, and a small
// result type built on it. Used by every layer that reports errors as values.

#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace scanner {

class Error {
 public:
  explicit Error(std::string message) : message_(std::move(message)) {}

  // Wraps this error as the cause of a new, more general one.
  [[nodiscard]] Error context(std::string outer) && {
    Error e(std::move(outer));
    e.causes_.push_back(std::move(message_));
    for (auto& c : causes_) e.causes_.push_back(std::move(c));
    return e;
  }

  const std::string& message() const { return message_; }
  const std::vector<std::string>& causes() const { return causes_; }

  // The message followed by every cause, outermost first: "a: b: c".
  std::string detailed() const {
    std::string out = message_;
    for (const auto& c : causes_) {
      out += ": ";
      out += c;
    }
    return out;
  }

 private:
  std::string message_;
  std::vector<std::string> causes_;
};

// Either a value or an Error. Deliberately tiny: the program needs no more.
template <class T>
class Result {
 public:
  Result(T value) : v_(std::move(value)) {}      // NOLINT: implicit on purpose
  Result(Error error) : v_(std::move(error)) {}  // NOLINT: implicit on purpose

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() { return std::get<0>(v_); }
  const T& value() const { return std::get<0>(v_); }
  T& operator*() { return value(); }
  const T& operator*() const { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  Error& error() { return std::get<1>(v_); }
  const Error& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, Error> v_;
};

struct Unit {};
using Status = Result<Unit>;
inline Status ok_status() {
  return Unit{};
}

}  // namespace scanner
