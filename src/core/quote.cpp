#include "core/quote.hpp"

#include <fmt/core.h>

#include "core/utf8.hpp"

namespace qm {

namespace {

// Characters outside ASCII that print nothing visible: C1 controls, spaces other than the
// ASCII one, format characters, separators and private use. Unassigned ones pass.
bool isPrintable(char32_t c) {
  struct Range {
    char32_t first;
    char32_t last;
  };
  static constexpr Range kHidden[] = {
      {0x80, 0xA0},        {0xAD, 0xAD},       {0x600, 0x605},     {0x61C, 0x61C},
      {0x6DD, 0x6DD},      {0x70F, 0x70F},     {0x1680, 0x1680},   {0x180E, 0x180E},
      {0x2000, 0x200F},    {0x2028, 0x202F},   {0x205F, 0x206F},   {0x3000, 0x3000},
      {0xD800, 0xF8FF},    {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0xFFFE, 0xFFFF},
      {0x110BD, 0x110BD},  {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0000, 0xE007F},
      {0xF0000, 0x10FFFF},
  };
  for (const Range& r : kHidden) {
    if (c >= r.first && c <= r.last) {
      return false;
    }
  }
  return true;
}

// Append `text` to `out` with every character that would not show as itself escaped. In
// quotes, '"' and '\\' are escaped too, so that the text between the quotes reads back exactly.
void appendEscaped(std::string& out, std::string_view text, bool inQuotes) {
  std::size_t i = 0;
  while (i < text.size()) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      switch (c) {
        case '"': out += inQuotes ? "\\\"" : "\""; break;
        case '\\': out += inQuotes ? "\\\\" : "\\"; break;
        case '\a': out += "\\a"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\v': out += "\\v"; break;
        default:
          if (c < 0x20 || c == 0x7f) {
            out += fmt::format("\\x{:02x}", c);
          } else {
            out += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    std::size_t len = utf8SequenceLength(text.substr(i));
    if (len == 0) {
      out += fmt::format("\\x{:02x}", c);
      ++i;
      continue;
    }
    char32_t cp = utf8Decode(text.substr(i), len);
    if (isPrintable(cp)) {
      out.append(text.substr(i, len));
    } else if (cp < 0x10000) {
      out += fmt::format("\\u{:04x}", static_cast<unsigned>(cp));
    } else {
      out += fmt::format("\\U{:08x}", static_cast<unsigned>(cp));
    }
    i += len;
  }
}

} // namespace

std::string quote(std::string_view text) {
  std::string out = "\"";
  appendEscaped(out, text, true);
  return out + "\"";
}

std::string visible(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  appendEscaped(out, text, false);
  return out;
}

std::string visibleLines(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (;;) {
    std::size_t end = text.find('\n');
    appendEscaped(out, text.substr(0, end), false);
    if (end == std::string_view::npos) {
      return out;
    }
    out += '\n';
    text.remove_prefix(end + 1);
  }
}

} // namespace qm
