#include "json/writer.hpp"

#include <charconv>
#include <cmath>

#include "core/utf8.hpp"

namespace qm::json {

void appendString(std::string& out, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  out += '"';
  std::size_t i = 0;
  while (i < text.size()) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      switch (c) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '<':
          out += "\\u003c";
          break;
        case '>':
          out += "\\u003e";
          break;
        case '&':
          out += "\\u0026";
          break;
        default:
          if (c < 0x20) {
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 0xF];
          } else {
            out += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    std::size_t len = utf8SequenceLength(text.substr(i));
    if (len == 0) {
      out += "\\ufffd";
      ++i;
      continue;
    }
    if (len == 3) {
      char32_t cp = utf8Decode(text.substr(i), 3);
      if (cp == 0x2028 || cp == 0x2029) {
        out += cp == 0x2028 ? "\\u2028" : "\\u2029";
        i += 3;
        continue;
      }
    }
    out.append(text.substr(i, len));
    i += len;
  }
  out += '"';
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
  out.reserve(in.size() + in.size() / 2);
  int depth = 0;
  auto newline = [&] {
    out += '\n';
    out.append(static_cast<std::size_t>(depth) * 2, ' ');
  };
  for (std::size_t i = 0; i < in.size(); ++i) {
    char c = in[i];
    switch (c) {
      case '"': {
        // Copy the whole string, escapes included.
        std::size_t j = i + 1;
        while (j < in.size() && in[j] != '"') {
          j += in[j] == '\\' ? 2 : 1;
        }
        out.append(in.substr(i, j + 1 - i));
        i = j;
        break;
      }
      case '{':
      case '[':
        out += c;
        if (i + 1 < in.size() && (in[i + 1] == '}' || in[i + 1] == ']')) {
          out += in[++i];
        } else {
          ++depth;
          newline();
        }
        break;
      case '}':
      case ']':
        --depth;
        newline();
        out += c;
        break;
      case ',':
        out += c;
        newline();
        break;
      case ':':
        out += ": ";
        break;
      case ' ':
      case '\n':
      case '\r':
      case '\t':
        break;
      default:
        out += c;
    }
  }
  return out;
}

} // namespace qm::json
