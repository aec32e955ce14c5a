#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <utility>

#include <tl/expected.hpp>

namespace qm {

// What a caller may branch on. The message is for people only.
enum class ErrorKind {
  other,
  rateLimited, // The service asked us to wait; retryAfter() says how long.
  cancelled,   // The context ended (interrupt or terminate signal).
  refused,     // The service answered, with its own error code ("ok" false).
};

class Error {
public:
  explicit Error(std::string message, ErrorKind kind = ErrorKind::other,
                 std::chrono::seconds retryAfter = std::chrono::seconds{0})
      : m_message(std::move(message)), m_kind(kind), m_retryAfter(retryAfter) {}

  const std::string& message() const { return m_message; }
  ErrorKind kind() const { return m_kind; }
  // The wait the service named; meaningful for ErrorKind::rateLimited only.
  std::chrono::seconds retryAfter() const { return m_retryAfter; }

  // Return this error with "`prefix`: " in front of its text, keeping its kind.
  Error wrap(std::string_view prefix) const {
    Error e = *this;
    e.m_message = std::string(prefix) + ": " + m_message;
    return e;
  }

private:
  std::string m_message;
  ErrorKind m_kind;
  std::chrono::seconds m_retryAfter;
};

template <typename T> using Result = tl::expected<T, Error>;

// Make the error side of a Result from a text.
inline tl::unexpected<Error> fail(std::string message) {
  return tl::unexpected(Error(std::move(message)));
}
inline tl::unexpected<Error> fail(Error error) {
  return tl::unexpected(std::move(error));
}

} // namespace qm

// Return the error of `expression_` from the calling function, if it has one.
#define TRY(expression_)                                                                           \
  do {                                                                                             \
    auto result_ = (expression_);                                                                  \
    if (!result_) {                                                                                \
      return tl::unexpected(std::move(result_.error()));                                           \
    }                                                                                              \
  } while (false)
