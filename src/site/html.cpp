/*
 * Appends text to a caller's string in the form that HTML, a URL path or a JavaScript string
 * needs, and tests link targets. Both escapers look bytes up in one table, one bit per context,
 * and copy the stretches between special bytes in bulk. Nothing here clears the output, so callers
 * can build a page piece by piece.
 */
#include "site/html.hpp"

#include <array>
#include <charconv>
#include <cstdio>

#include "core/text.hpp"

namespace qm::site {

namespace {

// Bytes that need an escape in HTML text and attributes (1) and in script strings (2).
constexpr auto kSpecial = [] {
  std::array<unsigned char, 256> t{};
  for (int c : {'&', '<', '>', '"', '\''}) {
    t[static_cast<std::size_t>(c)] |= 1;
  }
  for (int c = 0; c < 0x20; ++c) {
    t[static_cast<std::size_t>(c)] |= 2;
  }
  // 0xe2 is the first byte of U+2028 and U+2029 in UTF-8. It begins many other characters too, so
  // the bit only makes appendJsStringContent look at the next two bytes.
  for (int c : {int{'"'}, int{'\\'}, int{'<'}, int{'>'}, int{'&'}, 0x7f, 0xe2}) {
    t[static_cast<std::size_t>(c)] |= 2;
  }
  return t;
}();

} // namespace

void appendEscaped(std::string& out, std::string_view text) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!(kSpecial[static_cast<unsigned char>(text[i])] & 1)) {
      continue;
    }
    out.append(text.data() + start, i - start);
    switch (text[i]) {
      case '&': out.append("&amp;"); break;
      case '<': out.append("&lt;"); break;
      case '>': out.append("&gt;"); break;
      case '"': out.append("&quot;"); break;
      default: out.append("&#39;"); break;
    }
    start = i + 1;
  }
  out.append(text.data() + start, text.size() - start);
}

void appendPathEncoded(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~') {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
}

namespace {

bool startsWithNoCase(std::string_view s, std::string_view prefix) {
  // substr stops at the end of a shorter string, which then compares unequal. Only `s` is lowered,
  // so `prefix` must be given in lower case.
  return lowerAscii(s.substr(0, prefix.size())) == prefix;
}

} // namespace

bool isSafeLink(std::string_view url) {
  if (!startsWithNoCase(url, "http://") && !startsWithNoCase(url, "https://") &&
      !startsWithNoCase(url, "mailto:")) {
    return false;
  }
  for (char c : url) {
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) {
      return false;
    }
  }
  return true;
}

void appendJsString(std::string& out, std::string_view text) {
  out.push_back('"');
  appendJsStringContent(out, text);
  out.push_back('"');
}

void appendJsStringContent(std::string& out, std::string_view text) {
  std::size_t start = 0;
  // `start` is the first byte not yet copied. Each escape copies the run before `at`, adds the
  // replacement and moves `start` past the `len` bytes replaced.
  auto escape = [&](std::size_t at, std::size_t len, const char* rep) {
    out.append(text.data() + start, at - start);
    out.append(rep);
    start = at + len;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (!(kSpecial[c] & 2)) {
      continue;
    }
    if (c == '"') {
      escape(i, 1, "\\\"");
    } else if (c == '\\') {
      escape(i, 1, "\\\\");
    } else if (c == '<') {
      escape(i, 1, "\\u003c");
    } else if (c == '>') {
      escape(i, 1, "\\u003e");
    } else if (c == '&') {
      escape(i, 1, "\\u0026");
    } else if (c == '\n') {
      escape(i, 1, "\\n");
    } else if (c == '\t') {
      escape(i, 1, "\\t");
    } else if (c == '\r') {
      escape(i, 1, "\\r");
    } else if (c < 0x20 || c == 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      escape(i, 1, buf);
    } else if (c == 0xE2 && i + 2 < text.size() &&
               static_cast<unsigned char>(text[i + 1]) == 0x80 &&
               (static_cast<unsigned char>(text[i + 2]) == 0xA8 ||
                static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
      // U+2028 and U+2029 end a line in older JavaScript, inside a string too.
      escape(i, 3, static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029");
      // The loop's own step adds the third byte. Other characters that begin with 0xe2 match no
      // branch and stay in the pending run.
      i += 2;
    }
  }
  out.append(text.data() + start, text.size() - start);
}

void appendNumber(std::string& out, long long n) {
  // The longest value, -9223372036854775808, has 20 characters, so to_chars cannot run out of
  // room. It writes no terminator, hence the length from `end`.
  char buf[24];
  auto end = std::to_chars(buf, buf + sizeof buf, n).ptr;
  out.append(buf, static_cast<std::size_t>(end - buf));
}

} // namespace qm::site
