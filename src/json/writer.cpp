#include "json/writer.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <cmath>

#include "core/utf8.hpp"

namespace qm::json {

namespace {

// Bytes that appendString copies as they are: printable ASCII but '"', '\\', '<', '>', '&'.
constexpr auto kPlain = [] {
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x80; ++c) {
    plain[static_cast<std::size_t>(c)] = c != '"' && c != '\\' && c != '<' && c != '>' && c != '&';
  }
  return plain;
}();

// The end of the run of plain bytes from `i`: eight bytes at a time while none of them
// needs attention, then byte by byte.
std::size_t plainRun(const char* data, std::size_t i, std::size_t size) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kHigh = 0x8080808080808080u;
  auto hasByte = [](std::uint64_t word, unsigned char byte) {
    std::uint64_t x = word ^ (kOnes * byte);
    return (x - kOnes) & ~x & kHigh;
  };
  while (i + 8 <= size) {
    std::uint64_t word;
    std::memcpy(&word, data + i, 8);
    // High bit set, below 0x20, or one of the five escaped characters.
    std::uint64_t special = (word & kHigh) | ((word - kOnes * 0x20) & ~word & kHigh) | hasByte(word, '"') |
                            hasByte(word, '\\') | hasByte(word, '<') | hasByte(word, '>') | hasByte(word, '&');
    if (special != 0) {
      break;
    }
    i += 8;
  }
  while (i < size && kPlain[static_cast<unsigned char>(data[i])]) {
    ++i;
  }
  return i;
}

} // namespace

void appendString(std::string& out, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  out.reserve(out.size() + text.size() + 2);
  out += '"';
  const char* data = text.data();
  const std::size_t size = text.size();
  std::size_t i = 0;
  while (i < size) {
    // Copy the run of plain bytes in one go; most text is nothing else.
    std::size_t run = plainRun(data, i, size);
    out.append(data + i, run - i);
    i = run;
    if (i >= size) {
      break;
    }
    auto c = static_cast<unsigned char>(data[i]);
    if (c < 0x80) {
      switch (c) {
        case '"':
          out.append("\\\"", 2);
          break;
        case '\\':
          out.append("\\\\", 2);
          break;
        case '\b':
          out.append("\\b", 2);
          break;
        case '\f':
          out.append("\\f", 2);
          break;
        case '\n':
          out.append("\\n", 2);
          break;
        case '\r':
          out.append("\\r", 2);
          break;
        case '\t':
          out.append("\\t", 2);
          break;
        case '<':
          out.append("\\u003c", 6);
          break;
        case '>':
          out.append("\\u003e", 6);
          break;
        case '&':
          out.append("\\u0026", 6);
          break;
        default: {
          const char escape[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
          out.append(escape, 6);
        }
      }
      ++i;
      continue;
    }
    std::size_t len = utf8SequenceLength(text.substr(i));
    if (len == 0) {
      out.append("\\ufffd", 6);
      ++i;
      continue;
    }
    if (len == 3 && c == 0xE2 && data[i + 1] == '\x80' && (data[i + 2] == '\xa8' || data[i + 2] == '\xa9')) {
      out.append(data[i + 2] == '\xa8' ? "\\u2028" : "\\u2029", 6);
    } else {
      out.append(data + i, len);
    }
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
  const std::size_t size = in.size();
  std::size_t i = 0;
  while (i < size) {
    char c = in[i];
    switch (c) {
      case '"': {
        // Copy the whole string, escapes included.
        std::size_t j = i + 1;
        while (j < size && in[j] != '"') {
          const void* hit = std::memchr(in.data() + j, '"', size - j);
          std::size_t quote = hit != nullptr ? static_cast<std::size_t>(static_cast<const char*>(hit) - in.data()) : size;
          const void* slash = std::memchr(in.data() + j, '\\', quote - j);
          if (slash == nullptr) {
            j = quote;
            break;
          }
          j = static_cast<std::size_t>(static_cast<const char*>(slash) - in.data()) + 2;
        }
        j = std::min(j, size - 1);
        out.append(in.data() + i, j + 1 - i);
        i = j + 1;
        continue;
      }
      case '{':
      case '[':
        out += c;
        if (i + 1 < size && (in[i + 1] == '}' || in[i + 1] == ']')) {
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
        out.append(": ", 2);
        break;
      case ' ':
      case '\n':
      case '\r':
      case '\t':
        break;
      default: {
        // A number or a literal: up to the next structural character.
        std::size_t j = i;
        while (j < size && in[j] != ',' && in[j] != '}' && in[j] != ']' && in[j] != ' ') {
          ++j;
        }
        out.append(in.data() + i, j - i);
        i = j;
        continue;
      }
    }
    ++i;
  }
  return out;
}

} // namespace qm::json
