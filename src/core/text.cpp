#include "core/text.hpp"

#include <cctype>

namespace qm {

namespace {

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

std::string lowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    c = lower(c);
  }
  return out;
}

std::string sentencePart(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.remove_suffix(1);
  }
  std::string out(text);
  // "No such file" reads "no such file" inside a sentence of ours; "SSL: ...", "URL ..." or
  // "IPv6 ..." keep their capitals: only a first word with one capital, its first letter, is
  // lower-cased.
  std::size_t end = 0;
  while (end < out.size() && std::isalpha(static_cast<unsigned char>(out[end]))) {
    ++end;
  }
  bool plainWord = end > 0 && std::isupper(static_cast<unsigned char>(out[0]));
  for (std::size_t i = 1; plainWord && i < end; ++i) {
    plainWord = std::islower(static_cast<unsigned char>(out[i]));
  }
  bool wordEnds = end == out.size() || !std::isalnum(static_cast<unsigned char>(out[end]));
  if (plainWord && wordEnds) {
    out[0] = lower(out[0]);
  }
  return out;
}

} // namespace qm
