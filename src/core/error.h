#pragma once
// Errors are values: one German message text, wrapped with a prefix by callers that add context.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace korvane {

struct Error {
  std::string message;
};

// Success is the empty optional, so `if (auto err = step()) return err;` reads naturally.
using Status = std::optional<Error>;

inline Error MakeError(std::string message) { return Error{std::move(message)}; }

// "prefix" + inner message, as in Wrap("Hostname: ", err).
inline Error Wrap(std::string_view prefix, const Error& inner) {
  return Error{std::string(prefix) + inner.message};
}

// A value together with an error; the value may be meaningful on failure too
// (a failing child's captured output, for example).
template <class T>
struct Result {
  T value{};
  Status error;
  bool ok() const { return !error.has_value(); }
};

}  // namespace korvane
