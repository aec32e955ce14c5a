#pragma once

#include <cstddef>
#include <string_view>

namespace qm {

// Return the length (1 to 4) of the valid UTF-8 sequence at the start of `s`, or 0 when
// `s` is empty or does not start with one (overlong forms and surrogates are invalid).
std::size_t utf8SequenceLength(std::string_view s);

// Decode the valid sequence of `len` bytes at the start of `s`.
char32_t utf8Decode(std::string_view s, std::size_t len);

// Return the value of hexadecimal digit `c`, or -1 when it is none.
inline int hexValue(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

} // namespace qm
