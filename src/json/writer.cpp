#include "json/writer.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "core/utf8.hpp"

namespace qm::json {

namespace {

// The escape our JSON text has for ASCII character `c`, or "" when `c` is written as it is.
std::string_view asciiEscape(unsigned char c, char (&control)[6]) {
  switch (c) {
    case '"': return "\\\"";
    case '\\': return "\\\\";
    case '\b': return "\\b";
    case '\f': return "\\f";
    case '\n': return "\\n";
    case '\r': return "\\r";
    case '\t': return "\\t";
    case '<': return "\\u003c";
    case '>': return "\\u003e";
    case '&': return "\\u0026";
    default: break;
  }
  if (c >= 0x20) {
    return {};
  }
  static constexpr char kHex[] = "0123456789abcdef";
  control[0] = '\\';
  control[1] = 'u';
  control[2] = '0';
  control[3] = '0';
  control[4] = kHex[c >> 4];
  control[5] = kHex[c & 0xF];
  return {control, 6};
}

} // namespace

void appendString(std::string& out, std::string_view text) {
  out += '"';
  appendEscaped(out, text);
  out += '"';
}

void appendEscaped(std::string& out, std::string_view text) {
  // Printable ASCII is copied as it is, but for five characters.
  static constexpr auto kPlain = [] {
    std::array<bool, 256> plain{};
    for (int c = 0x20; c < 0x80; ++c) {
      plain[static_cast<std::size_t>(c)] =
          c != '"' && c != '\\' && c != '<' && c != '>' && c != '&';
    }
    return plain;
  }();
  // Runs of plain ASCII and of whole UTF-8 sequences (but for U+2028 and U+2029, which end a
  // line in JavaScript) are copied as they are.
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end) {
    const char* run = p;
    std::size_t length = 0;
    for (; p < end; p += length) {
      const auto c = static_cast<unsigned char>(*p);
      length = 1;
      if (kPlain[c]) {
        continue;
      }
      if (c < 0x80) {
        break;
      }
      const std::string_view rest(p, static_cast<std::size_t>(end - p));
      length = utf8SequenceLength(rest);
      if (length == 0 || rest.starts_with("\xe2\x80\xa8") || rest.starts_with("\xe2\x80\xa9")) {
        break;
      }
    }
    out.append(run, static_cast<std::size_t>(p - run));
    if (p == end) {
      break;
    }
    const auto c = static_cast<unsigned char>(*p);
    char control[6];
    if (c < 0x80) {
      out += asciiEscape(c, control);
      p += 1;
    } else if (length == 0) {
      out += "\\ufffd";
      p += 1;
    } else {
      out += p[2] == '\xa8' ? "\\u2028" : "\\u2029";
      p += 3;
    }
  }
}

void appendDouble(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null"; // never produced by decoding
    return;
  }
  // The shortest digits that read back as `value`, as d.ddde+x.
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  bool negative = sci.front() == '-';
  if (negative) {
    sci.remove_prefix(1);
  }
  std::size_t e = sci.find('e');
  int exponent = std::stoi(std::string(sci.substr(e + 1)));
  std::string digits;
  for (char c : sci.substr(0, e)) {
    if (c != '.') {
      digits += c;
    }
  }
  double abs = std::fabs(value);
  if (negative) {
    out += '-';
  }
  if (abs != 0 && (abs < 1e-6 || abs >= 1e21)) {
    // Exponent form, with at least one exponent digit: 1e+21, 1.5e-7.
    out += digits[0];
    if (digits.size() > 1) {
      out += '.';
      out.append(digits, 1);
    }
    out += exponent < 0 ? "e-" : "e+";
    out += std::to_string(exponent < 0 ? -exponent : exponent);
    return;
  }
  auto count = static_cast<int>(digits.size());
  if (exponent >= count - 1) {
    out += digits;
    out.append(static_cast<std::size_t>(exponent - (count - 1)), '0');
  } else if (exponent >= 0) {
    out.append(digits, 0, static_cast<std::size_t>(exponent + 1));
    out += '.';
    out.append(digits, static_cast<std::size_t>(exponent + 1));
  } else {
    out += "0.";
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out += digits;
  }
}

void Writer::beforeValue() {
  if (m_afterKey) {
    m_afterKey = false;
    return;
  }
  if (!m_first.empty()) {
    if (!m_first.back()) {
      m_out += ',';
    }
    m_first.back() = false;
  }
}

Writer& Writer::beginObject() {
  beforeValue();
  m_out += '{';
  m_first.push_back(true);
  return *this;
}

Writer& Writer::endObject() {
  m_out += '}';
  m_first.pop_back();
  return *this;
}

Writer& Writer::beginArray() {
  beforeValue();
  m_out += '[';
  m_first.push_back(true);
  return *this;
}

Writer& Writer::endArray() {
  m_out += ']';
  m_first.pop_back();
  return *this;
}

Writer& Writer::key(std::string_view name) {
  beforeValue();
  appendString(m_out, name);
  m_out += ':';
  m_afterKey = true;
  return *this;
}

Writer& Writer::string(std::string_view value) {
  beforeValue();
  appendString(m_out, value);
  return *this;
}

Writer& Writer::integer(std::int64_t value) {
  beforeValue();
  m_out += std::to_string(value);
  return *this;
}

Writer& Writer::number(double value) {
  beforeValue();
  appendDouble(m_out, value);
  return *this;
}

Writer& Writer::boolean(bool value) {
  beforeValue();
  m_out += value ? "true" : "false";
  return *this;
}

Writer& Writer::null() {
  beforeValue();
  m_out += "null";
  return *this;
}

Writer& Writer::raw(std::string_view json) {
  beforeValue();
  m_out += json;
  return *this;
}

std::string indent(std::string_view in) {
  std::string out;
  appendIndented(out, in, 0);
  return out;
}

namespace {

// Whether the character at `at` in `text` is escaped: an odd number of backslashes stand
// before it, after `from`.
bool escapedAt(std::string_view text, std::size_t at, std::size_t from) {
  std::size_t backslashes = 0;
  while (at - backslashes > from && text[at - backslashes - 1] == '\\') {
    ++backslashes;
  }
  return backslashes % 2 != 0;
}

} // namespace

void appendIndented(std::string& out, std::string_view in, int depth) {
  // Room for what indenting usually adds: line ends, indentation and spaces after colons.
  out.reserve(out.size() + in.size() * 2);
  auto newline = [&] {
    out += '\n';
    out.append(static_cast<std::size_t>(depth) * 2, ' ');
  };
  std::size_t i = 0;
  while (i < in.size()) {
    const char c = in[i];
    if (c == '"') {
      // The whole string, escapes included; one cut short is copied to the end.
      std::size_t end = in.find('"', i + 1);
      while (end != std::string_view::npos && escapedAt(in, end, i + 1)) {
        end = in.find('"', end + 1);
      }
      end = std::min(end, in.size() - 1);
      out.append(in, i, end + 1 - i);
      i = end + 1;
      continue;
    }
    if (c == '{' || c == '[') {
      out += c;
      if (i + 1 < in.size() && (in[i + 1] == '}' || in[i + 1] == ']')) {
        out += in[++i];
      } else {
        ++depth;
        newline();
      }
    } else if (c == '}' || c == ']') {
      --depth;
      newline();
      out += c;
    } else if (c == ',') {
      out += c;
      newline();
    } else if (c == ':') {
      out += ": ";
    } else if (c != ' ' && c != '\n' && c != '\r' && c != '\t') {
      // A number or a literal: up to the next structural character.
      std::size_t end = i;
      while (end < in.size() && in[end] != ',' && in[end] != '}' && in[end] != ']' &&
             in[end] != ' ') {
        ++end;
      }
      out.append(in, i, end - i);
      i = end;
      continue;
    }
    ++i;
  }
}

} // namespace qm::json
