#include "json/writer.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <tuple>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#ifdef __x86_64__
#include <immintrin.h>
#endif
#include <cmath>

#include <simdjson.h>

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

// The length of the valid UTF-8 sequence of two to four bytes at `data[i]` that is neither
// U+2028 nor U+2029, or 0.
std::size_t plainSequence(const unsigned char* data, std::size_t i, std::size_t size) {
  unsigned char c = data[i];
  auto cont = [&](std::size_t k) { return i + k < size && (data[i + k] & 0xC0) == 0x80; };
  if (c >= 0xC2 && c <= 0xDF) {
    return cont(1) ? 2 : 0;
  }
  if (c >= 0xE0 && c <= 0xEF) {
    if (!cont(1) || !cont(2) || (c == 0xE0 && data[i + 1] < 0xA0) ||
        (c == 0xED && data[i + 1] >= 0xA0) ||
        (c == 0xE2 && data[i + 1] == 0x80 && (data[i + 2] == 0xA8 || data[i + 2] == 0xA9))) {
      return 0;
    }
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3) || (c == 0xF0 && data[i + 1] < 0x90) ||
        (c == 0xF4 && data[i + 1] >= 0x90)) {
      return 0;
    }
    return 4;
  }
  return 0;
}

// The end of the run of bytes from `i` that appendString copies as they are: plain ASCII
// (eight bytes at a time while a whole word is plain) and valid UTF-8 sequences.
std::size_t plainRun(const char* text, std::size_t i, std::size_t size) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kHigh = 0x8080808080808080u;
  auto hasByte = [](std::uint64_t word, unsigned char byte) {
    std::uint64_t x = word ^ (kOnes * byte);
    return (x - kOnes) & ~x & kHigh;
  };
  const auto* data = reinterpret_cast<const unsigned char*>(text);
  while (i < size) {
    while (i + 8 <= size) {
      std::uint64_t word;
      std::memcpy(&word, data + i, 8);
      // High bit set, below 0x20, or one of the five escaped characters.
      std::uint64_t special = (word & kHigh) | ((word - kOnes * 0x20) & ~word & kHigh) |
                              hasByte(word, '"') | hasByte(word, '\\') | hasByte(word, '<') |
                              hasByte(word, '>') | hasByte(word, '&');
      if (special != 0) {
        break;
      }
      i += 8;
    }
    if (i >= size) {
      break;
    }
    if (kPlain[data[i]]) {
      ++i;
      continue;
    }
    std::size_t len = data[i] >= 0x80 ? plainSequence(data, i, size) : 0;
    if (len == 0) {
      break;
    }
    i += len;
  }
  return i;
}

} // namespace

constexpr auto kStopValid = [] {
  std::array<bool, 256> stop{};
  for (int c = 0; c < 0x20; ++c) {
    stop[static_cast<std::size_t>(c)] = true;
  }
  for (unsigned char c : {'"', '\\', '<', '>', '&', static_cast<char>(0xE2)}) {
    stop[c] = true;
  }
  return stop;
}();

namespace {

#ifdef __SSE2__
// The stop bytes of validRun among the sixteen at `p`, one bit each.
inline unsigned stopMaskSse2(const char* p) {
  const __m128i below = _mm_set1_epi8(0x1F);
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  __m128i hit = _mm_cmpeq_epi8(_mm_max_epu8(v, below), below);
  for (char c : {'"', '\\', '<', '>', '&', static_cast<char>(0xE2)}) {
    hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, _mm_set1_epi8(c)));
  }
  return static_cast<unsigned>(_mm_movemask_epi8(hit));
}
#endif

} // namespace

// The first byte from `i` that a valid UTF-8 text cannot copy as it is: a control
// character, '"', '\\', '<', '>', '&', or 0xE2 (the lead byte of U+2028 and U+2029).
std::size_t validRun(const char* data, std::size_t i, std::size_t size) {
#ifdef __SSE2__
  while (i + 16 <= size) {
    auto mask = stopMaskSse2(data + i);
    if (mask != 0) {
      return i + static_cast<std::size_t>(__builtin_ctz(mask));
    }
    i += 16;
  }
#endif
  while (i < size && !kStopValid[static_cast<unsigned char>(data[i])]) {
    ++i;
  }
  return i;
}

namespace {

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QM_AVX2_DISPATCH 1
// paddedValidRun thirty-two bytes at a time, for processors that have AVX2 (chosen at run time;
// the program itself is built for any x86-64).
// The stop bytes of validRun among the thirty-two at `p`, one bit each. Each byte is looked up
// by its two halves: a control character has high half 0 or 1; '"' and '&' high half 2, '<'
// and '>' 3, '\\' 5, 0xE2 14; each group has a bit that both halves must give.
__attribute__((target("avx2"))) inline unsigned stopMaskAvx2(const char* p) {
  const __m256i byLow =
      _mm256_setr_epi8(0x01, 0x01, 0x13, 0x01, 0x01, 0x01, 0x03, 0x01, 0x01, 0x01, 0x01, 0x01, 0x0D,
                       0x01, 0x05, 0x01, 0x01, 0x01, 0x13, 0x01, 0x01, 0x01, 0x03, 0x01, 0x01, 0x01,
                       0x01, 0x01, 0x0D, 0x01, 0x05, 0x01);
  const __m256i byHigh =
      _mm256_setr_epi8(0x01, 0x01, 0x02, 0x04, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                       0x00, 0x10, 0x00, 0x01, 0x01, 0x02, 0x04, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00,
                       0x00, 0x00, 0x00, 0x00, 0x10, 0x00);
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const __m256i low = _mm256_shuffle_epi8(byLow, _mm256_and_si256(v, nibble));
  const __m256i high =
      _mm256_shuffle_epi8(byHigh, _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble));
  const __m256i none = _mm256_cmpeq_epi8(_mm256_and_si256(low, high), _mm256_setzero_si256());
  return ~static_cast<unsigned>(_mm256_movemask_epi8(none));
}

__attribute__((target("avx2"))) std::size_t paddedValidRunAvx2(const char* data, std::size_t i,
                                                               std::size_t size) {
  while (i < size) {
    auto mask = stopMaskAvx2(data + i);
    if (size - i < 32) {
      mask &= (1u << (size - i)) - 1;
    }
    if (mask != 0) {
      return i + static_cast<std::size_t>(__builtin_ctz(mask));
    }
    i += 32;
  }
  return size;
}

const bool kHasAvx2 = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}();
#endif

// validRun for text followed by at least thirty-one more bytes that may be read.
std::size_t paddedValidRun(const char* data, std::size_t i, std::size_t size) {
#ifdef QM_AVX2_DISPATCH
  if (kHasAvx2) {
    return paddedValidRunAvx2(data, i, size);
  }
#endif
#ifdef __SSE2__
  while (i < size) {
    auto mask = stopMaskSse2(data + i);
    if (size - i < 16) {
      mask &= (1u << (size - i)) - 1;
    }
    if (mask != 0) {
      return i + static_cast<std::size_t>(__builtin_ctz(mask));
    }
    i += 16;
  }
  return size;
#else
  return validRun(data, i, size);
#endif
}

} // namespace

namespace {

// The stop byte at `i` of a string's content (one that validRun stops at), passed over when
// it starts something appendStringContent writes as it is: return the index after it, or `i`
// when the text is not canonical from there.
inline std::size_t passStop(const char* data, std::size_t i, std::size_t size, bool& escaped) {
  auto lowerHex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
  auto c = static_cast<unsigned char>(data[i]);
  if (c == 0xE2) {
    if (i + 2 < size && data[i + 1] == '\x80' && (data[i + 2] == '\xa8' || data[i + 2] == '\xa9')) {
      return i;
    }
    return i + 1;
  }
  if (c != '\\' || i + 1 >= size) {
    return i;
  }
  char e = data[i + 1];
  if (e == '"' || e == '\\' || e == 'b' || e == 'f' || e == 'n' || e == 'r' || e == 't') {
    escaped = true;
    return i + 2;
  }
  if (e != 'u' || size - i < 6) {
    return i;
  }
  const std::string_view hex(data + i + 2, 4);
  // \u00xx for a control character without a short escape; '<' '>' '&' U+2028 U+2029.
  bool control =
      hex[0] == '0' && hex[1] == '0' && (hex[2] == '0' || hex[2] == '1') && lowerHex(hex[3]) &&
      !(hex[2] == '0' &&
        (hex[3] == '8' || hex[3] == '9' || hex[3] == 'a' || hex[3] == 'c' || hex[3] == 'd'));
  if (!control && hex != "003c" && hex != "003e" && hex != "0026" && hex != "2028" &&
      hex != "2029") {
    return i;
  }
  escaped = true;
  return i + 6;
}

#ifdef QM_AVX2_DISPATCH
// canonicalRun of padded text thirty-two bytes at a time: the stops within a block are passed
// over without leaving it, as texts with escapes or dashes have many.
__attribute__((target("avx2"))) std::size_t
paddedCanonicalRunAvx2(const char* data, std::size_t i, std::size_t size, bool& escaped) {
  while (i < size) {
    auto mask = stopMaskAvx2(data + i);
    if (size - i < 32) {
      mask &= (1u << (size - i)) - 1;
    }
    std::size_t next = i + 32;
    while (mask != 0) {
      const std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(mask));
      const std::size_t after = passStop(data, at, size, escaped);
      if (after == at) {
        return at;
      }
      if (after - i >= 32) {
        next = after; // an escape that reaches into the next block
        break;
      }
      mask &= ~((1u << (after - i)) - 1);
    }
    i = next;
  }
  return size;
}
#endif

} // namespace

std::size_t canonicalRun(const char* data, std::size_t i, std::size_t size, bool& escaped,
                         bool padded) {
  escaped = false;
#ifdef QM_AVX2_DISPATCH
  if (padded && kHasAvx2) {
    return paddedCanonicalRunAvx2(data, i, size, escaped);
  }
#endif
  while (true) {
    i = padded ? paddedValidRun(data, i, size) : validRun(data, i, size);
    if (i >= size) {
      return size;
    }
    const std::size_t after = passStop(data, i, size, escaped);
    if (after == i) {
      return i;
    }
    i = after;
  }
}

namespace {

int hex4(const char* p, std::size_t available) {
  if (available < 4) {
    return -1;
  }
  int v = 0;
  for (int k = 0; k < 4; ++k) {
    int h = hexValue(p[k]);
    if (h < 0) {
      return -1;
    }
    v = v * 16 + h;
  }
  return v;
}

// Write the escape of ASCII character `c` (one of the stop characters but the backslash of an
// escape in the input); return its length.
std::size_t writeAsciiEscape(char* to, unsigned char c) {
  static constexpr char hex[] = "0123456789abcdef";
  auto put = [to](std::string_view escape) {
    std::memcpy(to, escape.data(), escape.size());
    return escape.size();
  };
  switch (c) {
    case '"': return put("\\\"");
    case '\\': return put("\\\\");
    case '\b': return put("\\b");
    case '\f': return put("\\f");
    case '\n': return put("\\n");
    case '\r': return put("\\r");
    case '\t': return put("\\t");
    case '<': return put("\\u003c");
    case '>': return put("\\u003e");
    case '&': return put("\\u0026");
    default: {
      const char escape[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
      return put(std::string_view(escape, 6));
    }
  }
}

// Write code point `cp` as our JSON text has it: escaped where our rules say, else UTF-8.
std::size_t writeCodePoint(char* to, unsigned cp) {
  if (cp < 0x80) {
    auto c = static_cast<unsigned char>(cp);
    if (!kStopValid[c]) {
      *to = static_cast<char>(c);
      return 1;
    }
    return writeAsciiEscape(to, c);
  }
  if (cp == 0x2028 || cp == 0x2029) {
    std::memcpy(to, cp == 0x2028 ? "\\u2028" : "\\u2029", 6);
    return 6;
  }
  if (cp < 0x800) {
    to[0] = static_cast<char>(0xC0 | (cp >> 6));
    to[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    to[0] = static_cast<char>(0xE0 | (cp >> 12));
    to[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    to[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
  }
  to[0] = static_cast<char>(0xF0 | (cp >> 18));
  to[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
  to[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  to[3] = static_cast<char>(0x80 | (cp & 0x3F));
  return 4;
}

// Append valid UTF-8 `text` as a JSON string with our escapes. With `kDecode`, `text` is the
// content of a JSON string and its escapes are decoded first (a lone surrogate as U+FFFD);
// return false on a malformed escape.
template <bool kDecode, typename Out> bool appendText(Out& out, std::string_view text) {
  const char* in = text.data();
  const std::size_t n = text.size();
  // Room for the text, its quotes and a few escapes; grown when escapes need more.
  std::size_t pos = out.size();
  out.resize(pos + n + 16);
  char* buf = out.data();
  buf[pos++] = '"';
  std::size_t i = 0;
  while (true) {
    std::size_t run = validRun(in, i, n);
    std::memcpy(buf + pos, in + i, run - i);
    pos += run - i;
    i = run;
    if (i >= n) {
      break;
    }
    if (out.size() - pos < n - i + 8) {
      out.resize(out.size() + n - i + 64);
      buf = out.data();
    }
    auto c = static_cast<unsigned char>(in[i++]);
    if (c == 0xE2) {
      if (i + 1 < n && in[i] == '\x80' && (in[i + 1] == '\xa8' || in[i + 1] == '\xa9')) {
        std::memcpy(buf + pos, in[i + 1] == '\xa8' ? "\\u2028" : "\\u2029", 6);
        pos += 6;
        i += 2;
      } else {
        buf[pos++] = static_cast<char>(c);
      }
      continue;
    }
    if (!kDecode || c != '\\') {
      pos += writeAsciiEscape(buf + pos, c);
      continue;
    }
    if (i >= n) {
      return false;
    }
    char e = in[i++];
    unsigned cp = 0;
    switch (e) {
      case '"':
      case '\\':
      case '/': cp = static_cast<unsigned char>(e); break;
      case 'b': cp = '\b'; break;
      case 'f': cp = '\f'; break;
      case 'n': cp = '\n'; break;
      case 'r': cp = '\r'; break;
      case 't': cp = '\t'; break;
      case 'u': {
        int u = hex4(in + i, n - i);
        if (u < 0) {
          return false;
        }
        i += 4;
        cp = static_cast<unsigned>(u);
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          int low =
              n - i >= 6 && in[i] == '\\' && in[i + 1] == 'u' ? hex4(in + i + 2, n - i - 2) : -1;
          if (low >= 0xDC00 && low <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<unsigned>(low) - 0xDC00);
            i += 6;
          } else {
            cp = 0xFFFD;
          }
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
          cp = 0xFFFD;
        }
        break;
      }
      default: return false;
    }
    pos += writeCodePoint(buf + pos, cp);
  }
  buf[pos++] = '"';
  out.resize(pos);
  return true;
}

} // namespace

void appendValidString(std::string& out, std::string_view text) {
  std::ignore = appendText<false>(out, text);
}

bool appendStringContent(std::string& out, std::string_view content) {
  const std::size_t size = out.size();
  if (!appendText<true>(out, content)) {
    out.resize(size);
    return false;
  }
  return true;
}

void appendString(std::string& out, std::string_view text) {
  if (simdjson::validate_utf8(text.data(), text.size())) {
    appendValidString(out, text);
    return;
  }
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
        case '"': out.append("\\\"", 2); break;
        case '\\': out.append("\\\\", 2); break;
        case '\b': out.append("\\b", 2); break;
        case '\f': out.append("\\f", 2); break;
        case '\n': out.append("\\n", 2); break;
        case '\r': out.append("\\r", 2); break;
        case '\t': out.append("\\t", 2); break;
        case '<': out.append("\\u003c", 6); break;
        case '>': out.append("\\u003e", 6); break;
        case '&': out.append("\\u0026", 6); break;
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
    if (len == 3 && c == 0xE2 && data[i + 1] == '\x80' &&
        (data[i + 2] == '\xa8' || data[i + 2] == '\xa9')) {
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
  appendIndented(out, in, 0);
  return out;
}

namespace {

// A line end followed by spaces: the indentation up to kTableSpaces is copied from here, in
// blocks of kBlock bytes (the bytes after the indentation are overwritten later).
constexpr std::size_t kTableSpaces = 512;
constexpr std::size_t kBlock = 32;
constexpr auto kNewlines = [] {
  std::array<char, kTableSpaces + 1 + kBlock> text{};
  text[0] = '\n';
  for (std::size_t i = 1; i < text.size(); ++i) {
    text[i] = ' ';
  }
  return text;
}();

// Room to write past the end of what is written: a block of indentation or sixteen bytes of
// a string.
constexpr std::size_t kSlack = kBlock + 16;

} // namespace

// Indentation is written through a raw pointer into `target`, which holds spare bytes past
// the written text until the end. Strings are copied sixteen bytes at a time while looking
// for their closing quote.
void appendIndented(std::string& target, std::string_view in, int depth) {
  // Every byte of `in` gives at most two bytes but for line ends: room is made at each line
  // end for it and for twice what is left of `in`, so nothing else checks.
  const char* p = in.data();
  const char* const end = p + in.size();
  std::size_t used = target.size();
  target.resize(used + in.size() * 2 + kSlack + 64);
  char* o = target.data() + used;
  char* limit = target.data() + target.size() - kSlack;
  auto room = [&](std::size_t n) {
    n += 2 * static_cast<std::size_t>(end - p);
    if (static_cast<std::size_t>(limit - o) < n) {
      used = static_cast<std::size_t>(o - target.data());
      target.resize(std::max(target.size() * 2, used + n + kSlack + 64));
      o = target.data() + used;
      limit = target.data() + target.size() - kSlack;
    }
  };
  // Deeper than the table (or, for text that closes more than it opens, negative).
  auto deepNewline = [&]() __attribute__((noinline)) {
    target.resize(static_cast<std::size_t>(o - target.data()));
    target += '\n';
    target.append(static_cast<std::size_t>(depth) * 2, ' ');
    used = target.size();
    target.resize(used + 2 * static_cast<std::size_t>(end - p) + kSlack + 64);
    o = target.data() + used;
    limit = target.data() + target.size() - kSlack;
  };
  auto newline = [&]() __attribute__((always_inline)) {
    if (depth >= 0 && static_cast<std::size_t>(depth) * 2 <= kTableSpaces) [[likely]] {
      std::size_t n = 1 + static_cast<std::size_t>(depth) * 2;
      room(n);
      for (std::size_t k = 0; k < n; k += kBlock) {
        std::memcpy(o + k, kNewlines.data() + k, kBlock);
      }
      o += n;
      return;
    }
    deepNewline();
  };
  // Tests in the order of how often each byte comes: names and texts, commas, the brackets.
  while (p < end) {
    const char c = *p;
    if (c == '"') {
      // Copy the whole string, escapes included; one cut short is copied to the end.
      *o++ = *p++;
      while (true) {
#ifdef __SSE2__
        const __m128i quote = _mm_set1_epi8('"');
        const __m128i backslash = _mm_set1_epi8('\\');
        while (end - p >= 16) {
          __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
          _mm_storeu_si128(reinterpret_cast<__m128i*>(o), v);
          auto mask = static_cast<unsigned>(_mm_movemask_epi8(
              _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash))));
          if (mask != 0) {
            auto k = static_cast<std::size_t>(__builtin_ctz(mask));
            p += k;
            o += k;
            break;
          }
          p += 16;
          o += 16;
        }
#endif
        while (p < end && *p != '"' && *p != '\\') {
          *o++ = *p++;
        }
        if (p >= end) {
          break;
        }
        if (*p == '"') {
          *o++ = *p++;
          break;
        }
        // A backslash and the character it escapes.
        *o++ = *p++;
        if (p < end) {
          *o++ = *p++;
        }
      }
      if (p < end && *p == ':') {
        // A member's name: its value follows.
        *o++ = ':';
        *o++ = ' ';
        ++p;
      }
      continue;
    }
    if (c == ',') {
      *o++ = c;
      ++p;
      newline();
      continue;
    }
    if (c == '{' || c == '[') {
      *o++ = c;
      ++p;
      if (p < end && (*p == '}' || *p == ']')) {
        *o++ = *p++;
      } else {
        ++depth;
        newline();
      }
      continue;
    }
    if (c == '}' || c == ']') {
      --depth;
      newline();
      *o++ = c;
      ++p;
      continue;
    }
    if (c == ':') {
      *o++ = ':';
      *o++ = ' ';
      ++p;
      continue;
    }
    if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
      ++p;
      continue;
    }
    // A number or a literal: up to the next structural character.
    while (p < end && *p != ',' && *p != '}' && *p != ']' && *p != ' ') {
      *o++ = *p++;
    }
  }
  target.resize(static_cast<std::size_t>(o - target.data()));
}

} // namespace qm::json
