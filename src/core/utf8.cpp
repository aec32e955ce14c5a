/*
 * Validates UTF-8 by its lead and continuation bytes, and turns a validated sequence into its code
 * point. utf8Decode checks no bytes itself, so `len` has to come from utf8SequenceLength on the
 * same text.
 */
#include "core/utf8.hpp"

namespace qm {

std::size_t utf8SequenceLength(std::string_view s) {
  if (s.empty()) {
    return 0;
  }
  auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char c = b(0);
  if (c < 0x80) {
    return 1;
  }
  // The bounds test comes first, so a sequence cut off by the end of the text counts as invalid.
  auto cont = [&](std::size_t i) { return i < s.size() && (b(i) & 0xC0) == 0x80; };
  // Leads 0xC0 and 0xC1 could only begin overlong forms of ASCII.
  if (c >= 0xC2 && c <= 0xDF) {
    return cont(1) ? 2 : 0;
  }
  if (c >= 0xE0 && c <= 0xEF) {
    if (!cont(1) || !cont(2)) {
      return 0;
    }
    if (c == 0xE0 && b(1) < 0xA0) {
      return 0; // overlong
    }
    if (c == 0xED && b(1) >= 0xA0) {
      return 0; // surrogate
    }
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) {
      return 0;
    }
    if (c == 0xF0 && b(1) < 0x90) {
      return 0; // overlong
    }
    if (c == 0xF4 && b(1) >= 0x90) {
      return 0; // beyond U+10FFFF
    }
    return 4;
  }
  return 0;
}

char32_t utf8Decode(std::string_view s, std::size_t len) {
  auto b = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(s[i])); };
  switch (len) {
    case 1: return b(0);
    case 2: return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    // E2 82 AC gives 0x2000 | 0x80 | 0x2C = 0x20AC.
    case 3: return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    case 4:
      return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
    default: return 0xFFFD;
  }
}

} // namespace qm
