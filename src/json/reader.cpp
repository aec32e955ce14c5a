/*
 * Prepares JSON text for simdjson and works on raw JSON text without building a tree. An Input is
 * loaded, repaired when needed, and can then map a slice of the mended text back to the bytes it
 * came from. The free functions are scanners: valueEnd finds where a value stops, and
 * forEachElement and forEachMember walk a container with it. They look only for boundaries, so a
 * value they hand out is not thereby valid JSON; appendCompact is the strict one and checks the
 * grammar while it copies.
 */
#include "json/reader.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/utf8.hpp"
#include "json/writer.hpp"

namespace qm::json {

namespace {

// The value of the four hex digits at the start of `s`, or -1.
int hex4(std::string_view s) {
  if (s.size() < 4) {
    return -1;
  }
  int v = 0;
  for (int k = 0; k < 4; ++k) {
    int h = hexValue(s[static_cast<std::size_t>(k)]);
    if (h < 0) {
      return -1;
    }
    v = v * 16 + h;
  }
  return v;
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// Copy the JSON string at the start of `s` (which starts with '"') to `out` with our
// escapes, keeping the escapes it has. Return its length, or 0 when it is not valid.
std::size_t copyString(std::string& out, std::string_view s) {
  out += '"';
  // Plain runs go through appendEscaped while escapes already present are copied verbatim, so a
  // backslash is not escaped twice. On failure `out` keeps what was written so far.
  std::size_t copied = 1; // the text before it is written
  std::size_t i = 1;
  while (i < s.size()) {
    if (s[i] == '"') {
      appendEscaped(out, s.substr(copied, i - copied));
      out += '"';
      return i + 1;
    }
    if (s[i] != '\\') {
      ++i;
      continue;
    }
    std::size_t length = 0;
    if (i + 1 < s.size() && s[i + 1] == 'u') {
      // Six covers the backslash, the 'u' and four hex digits. Whether surrogates pair up is not
      // checked here.
      length = hex4(s.substr(i + 2)) >= 0 ? 6 : 0;
    } else if (i + 1 < s.size() &&
               std::string_view("\"\\/bfnrt").find(s[i + 1]) != std::string_view::npos) {
      length = 2;
    }
    if (length == 0) {
      return 0;
    }
    appendEscaped(out, s.substr(copied, i - copied));
    out.append(s.substr(i, length));
    i += length;
    copied = i;
  }
  return 0;
}

bool isSpace(char c) {
  return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

// The length of the JSON number (-?int frac? exp?) at the start of `s`, or 0 when there is none.
std::size_t numberLength(std::string_view s) {
  std::size_t i = 0;
  auto digits = [&] {
    std::size_t start = i;
    while (i < s.size() && isDigit(s[i])) {
      ++i;
    }
    return i - start;
  };
  if (i < s.size() && s[i] == '-') {
    ++i;
  }
  // A leading 0 stands alone: "012" has length 1, and the caller notices the digits left over.
  if (i < s.size() && s[i] == '0') {
    ++i;
  } else if (digits() == 0) {
    return 0;
  }
  if (i < s.size() && s[i] == '.') {
    ++i;
    // A point or an exponent without digits spoils the whole number: "1." gives 0, not the length
    // of "1".
    if (digits() == 0) {
      return 0;
    }
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
      ++i;
    }
    if (digits() == 0) {
      return 0;
    }
  }
  return i;
}

} // namespace

void Input::load(std::string_view text) {
  // m_size counts the text alone, without the padding that follows it in m_text.
  m_size = text.size();
  m_text.assign(text);
  // simdjson may read up to SIMDJSON_PADDING bytes past the end of the text, so they must exist.
  m_text.append(simdjson::SIMDJSON_PADDING, ' ');
  // An empty m_original tells original() that nothing has been repaired.
  m_original.clear();
  m_shifts.clear();
}

bool Input::repair() {
  std::string_view in(m_text.data(), m_size);
  std::string out;
  // Each replaced byte makes the text two bytes longer; the extra 64 cover 32 of them before `out`
  // has to grow.
  out.reserve(m_size + 64 + simdjson::SIMDJSON_PADDING);
  std::vector<std::pair<std::size_t, std::size_t>> shifts;
  bool changed = false;
  bool inString = false;
  std::size_t i = 0;
  while (i < in.size()) {
    auto c = static_cast<unsigned char>(in[i]);
    if (!inString) {
      inString = c == '"';
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    if (c == '"') {
      inString = false;
      out += '"';
      ++i;
      continue;
    }
    if (c == '\\') {
      int u = in.size() - i >= 6 && in[i + 1] == 'u' ? hex4(in.substr(i + 2)) : -1;
      if (u >= 0xD800 && u <= 0xDBFF) {
        // A high half is valid only with a low half right after it. The pair is copied as 12 bytes
        // at once, so that the low half is not met later as a lone one.
        int low = in.size() - i >= 12 && in[i + 6] == '\\' && in[i + 7] == 'u'
                      ? hex4(in.substr(i + 8))
                      : -1;
        if (low >= 0xDC00 && low <= 0xDFFF) {
          out.append(in.substr(i, 12));
          i += 12;
          continue;
        }
      }
      // Reached by a high half without its partner and by a low half on its own.
      if (u >= 0xD800 && u <= 0xDFFF) {
        out += "\\ufffd"; // as long as the escape it replaces
        changed = true;
        i += 6;
        continue;
      }
      // Any other escape: copy it; simdjson judges it.
      std::size_t len = std::min<std::size_t>(u >= 0 ? 6 : 2, in.size() - i);
      // The backslash and what follows go together, so the quote in \" does not end the string.
      out.append(in.substr(i, len));
      i += len;
      continue;
    }
    if (c >= 0x80) {
      std::size_t len = utf8SequenceLength(in.substr(i));
      if (len == 0) {
        out += "\xEF\xBF\xBD";
        changed = true;
        ++i;
        // Marks the positions just after the replacement, first in the new text and then in the
        // old. For a quote, 'a' and one bad byte that is (5, 3): 1 + 1 + 3 bytes written for 3
        // read.
        shifts.emplace_back(out.size(), i);
        continue;
      }
      out.append(in.substr(i, len));
      i += len;
      continue;
    }
    out += static_cast<char>(c);
    ++i;
  }
  if (!changed) {
    return false;
  }
  // `in` is a view of m_text, so the original has to be saved before m_text is replaced below.
  m_original.assign(in);
  m_shifts = std::move(shifts);
  m_size = out.size();
  // The new text needs its own padding, added after m_size was taken so that it is not counted.
  out.append(simdjson::SIMDJSON_PADDING, ' ');
  m_text = std::move(out);
  return true;
}

// `part` must be a view into the current m_text, because its offset comes from subtracting
// pointers.
std::string_view Input::original(std::string_view part) const {
  if (m_original.empty()) {
    return part;
  }
  auto map = [&](std::size_t offset) {
    // Finds the last shift at or before `offset`; from there on both texts run in step. With the
    // shift (5, 3), offset 6 maps to 3 + (6 - 5) = 4. Before the first shift the offsets are
    // equal.
    auto it = std::upper_bound(m_shifts.begin(), m_shifts.end(), offset,
                               [](std::size_t v, const auto& s) { return v < s.first; });
    if (it == m_shifts.begin()) {
      return offset;
    }
    --it;
    return it->second + (offset - it->first);
  };
  auto begin = static_cast<std::size_t>(part.data() - m_text.data());
  std::size_t from = map(begin);
  std::size_t to = map(begin + part.size());
  return std::string_view(m_original).substr(from, to - from);
}

// Empties the Input, which ends every view into it. `keep` applies to each of the three stores
// separately, so small ones stay allocated for the next load.
void Input::release(std::size_t keep) {
  for (std::string* text : {&m_text, &m_original}) {
    text->clear();
    if (text->capacity() > keep) {
      text->shrink_to_fit();
    }
  }
  m_shifts.clear();
  if (m_shifts.capacity() * sizeof(m_shifts[0]) > keep) {
    m_shifts.shrink_to_fit();
  }
  m_size = 0;
}

// Counts capacity, not size, because that is the memory still held after release().
std::size_t Input::heldBytes() const {
  return m_text.capacity() + m_original.capacity() +
         m_shifts.capacity() * sizeof(decltype(m_shifts)::value_type);
}

// `raw` points just after the opening quote. `content` is left in its escaped form, with `escaped`
// telling whether unescape() is needed; it is not set when no closing quote is found before `end`.
bool stringContent(const char* raw, const char* end, std::string_view& content, bool& escaped) {
  escaped = false;
  for (const char* p = raw; p < end; ++p) {
    if (*p == '"') {
      content = std::string_view(raw, static_cast<std::size_t>(p - raw));
      return true;
    }
    if (*p == '\\') {
      escaped = true;
      ++p; // the character it escapes is no end
    }
  }
  return false;
}

// For a token that is already delimited: it looks at both ends and does not search the middle for
// a stray quote. The outputs may be set even when it returns false.
bool stringToken(std::string_view token, std::string_view& content, bool& escaped) {
  token = trimEnd(token);
  if (token.size() < 2 || token.front() != '"' || token.back() != '"') {
    return false;
  }
  content = token.substr(1, token.size() - 2);
  escaped = content.find('\\') != std::string_view::npos;
  // The last quote must end the string, not be a character of it.
  std::size_t backslashes = 0;
  while (backslashes < content.size() && content[content.size() - 1 - backslashes] == '\\') {
    ++backslashes;
  }
  // Backslashes pair up from the left of their run, so an odd count leaves one that escapes the
  // last quote. Content ending in one backslash is refused; content ending in two is a string that
  // ends in a backslash.
  return backslashes % 2 == 0;
}

// Appends the decoded text to `out`. On a bad escape `out` is cut back to the length it had on
// entry, so no half-decoded text remains.
bool unescape(std::string_view content, std::string& out) {
  // The text is never longer than its escaped form: it is written in place, then cut to size.
  const std::size_t start = out.size();
  out.resize(start + content.size());
  char* const first = out.data() + start;
  char* to = first;
  auto appendUtf8 = [&to](unsigned cp) {
    if (cp < 0x80) {
      *to++ = static_cast<char>(cp);
    } else if (cp < 0x800) {
      *to++ = static_cast<char>(0xC0 | (cp >> 6));
      *to++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      *to++ = static_cast<char>(0xE0 | (cp >> 12));
      *to++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      *to++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      *to++ = static_cast<char>(0xF0 | (cp >> 18));
      *to++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      *to++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      *to++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
  };
  auto failed = [&] {
    out.resize(start);
    return false;
  };
  std::size_t i = 0;
  while (i < content.size()) {
    // Jumps from backslash to backslash, so text without escapes is copied in one piece.
    const void* hit = std::memchr(content.data() + i, '\\', content.size() - i);
    std::size_t at = hit != nullptr
                         ? static_cast<std::size_t>(static_cast<const char*>(hit) - content.data())
                         : content.size();
    std::memcpy(to, content.data() + i, at - i);
    to += at - i;
    if (at >= content.size()) {
      break;
    }
    // A backslash at the very end escapes nothing.
    if (at + 1 >= content.size()) {
      return failed();
    }
    char e = content[at + 1];
    i = at + 2;
    switch (e) {
      case '"':
      case '\\':
      // `continue` returns to the outer loop; only 'u' breaks out of the switch to reach the code
      // below it.
      case '/': *to++ = e; continue;
      case 'b': *to++ = '\b'; continue;
      case 'f': *to++ = '\f'; continue;
      case 'n': *to++ = '\n'; continue;
      case 'r': *to++ = '\r'; continue;
      case 't': *to++ = '\t'; continue;
      case 'u': break;
      default: return failed();
    }
    int u = hex4(content.substr(i));
    if (u < 0) {
      return failed();
    }
    i += 4;
    auto cp = static_cast<unsigned>(u);
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      int low = content.size() - i >= 6 && content[i] == '\\' && content[i + 1] == 'u'
                    ? hex4(content.substr(i + 2))
                    : -1;
      if (low >= 0xDC00 && low <= 0xDFFF) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<unsigned>(low) - 0xDC00);
        i += 6;
      } else {
        // Only the high half is replaced; `i` stays behind it, so whatever follows is decoded on
        // its own.
        cp = 0xFFFD;
      }
    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    appendUtf8(cp);
  }
  out.resize(start + static_cast<std::size_t>(to - first));
  return true;
}

namespace {

std::size_t skipSpace(std::string_view text, std::size_t at) {
  while (at < text.size() && isSpace(text[at])) {
    ++at;
  }
  return at;
}

// The end of the string whose opening quote is at `at`, or npos. The walk of stringContent,
// kept apart: `site` skips every string of a messages.json here, and going through
// stringContent made `site` a fifth slower (measured side by side).
std::size_t skipString(std::string_view text, std::size_t at) {
  for (std::size_t i = at + 1; i < text.size(); ++i) {
    if (text[i] == '"') {
      return i + 1;
    }
    if (text[i] == '\\') {
      ++i; // the character it escapes is no end
    }
  }
  return std::string_view::npos;
}

// Walk the container `value` (opened by `open`, closed by `close`): call item(at) at the start
// of each item, which returns where the item ends (npos to stop).
bool forEachItem(std::string_view value, char open, char close,
                 const std::function<std::size_t(std::size_t)>& item) {
  std::size_t at = skipSpace(value, 0);
  if (at >= value.size() || value[at] != open) {
    return false;
  }
  at = skipSpace(value, at + 1);
  // An empty container succeeds without a call to `item`.
  if (at < value.size() && value[at] == close) {
    return skipSpace(value, at + 1) == value.size();
  }
  for (;;) {
    const std::size_t end = item(at);
    if (end == std::string_view::npos) {
      return false;
    }
    at = skipSpace(value, end);
    if (at < value.size() && value[at] == ',') {
      // An item has to follow the comma: in "[1,]" the next one would start at ']', where valueEnd
      // finds no value, and the walk fails.
      at = skipSpace(value, at + 1);
      continue;
    }
    // After the last item only the close and white space may follow. A false result can therefore
    // come after every item has been visited, so callers must not take the visits as proof of a
    // whole container.
    return at < value.size() && value[at] == close && skipSpace(value, at + 1) == value.size();
  }
}

} // namespace

// Returns the offset just past the value that starts at `at`, or npos when there is none or it is
// not closed. `at` must be on the value itself, as leading space is not skipped.
std::size_t valueEnd(std::string_view text, std::size_t at) {
  constexpr auto npos = std::string_view::npos;
  if (at >= text.size()) {
    return npos;
  }
  if (text[at] == '"') {
    return skipString(text, at);
  }
  if (text[at] == '{' || text[at] == '[') {
    // Braces and brackets share one depth count, and strings are jumped over so that a bracket
    // inside one does not count.
    std::size_t depth = 0;
    for (std::size_t i = at; i < text.size(); ++i) {
      switch (text[i]) {
        case '"':
          i = skipString(text, i);
          if (i == npos) {
            return npos;
          }
          // skipString returns the offset after the quote and the loop adds 1 again, so one step
          // back is needed or a character would be missed.
          --i;
          break;
        case '{':
        case '[': ++depth; break;
        case '}':
        case ']':
          if (--depth == 0) {
            return i + 1;
          }
          break;
        default: break;
      }
    }
    return npos;
  }
  // Numbers and literals run up to the next delimiter and are not checked: "12abc" is taken as one
  // token.
  std::size_t end = at;
  while (end < text.size() && !isSpace(text[end]) && text[end] != ',' && text[end] != '}' &&
         text[end] != ']' && text[end] != '{' && text[end] != '[' && text[end] != ':' &&
         text[end] != '"') {
    ++end;
  }
  // A delimiter right at the start means that no value is there, as before the comma in "[,1]".
  return end == at ? npos : end;
}

// `fn` gets views into `value`, with strings still quoted and escaped. When `fn` returns false the
// walk ends and the result is false, just as for malformed text; a caller that stops early has to
// remember that itself.
bool forEachElement(std::string_view value,
                    const std::function<bool(std::string_view element)>& fn) {
  return forEachItem(value, '[', ']', [&](std::size_t at) {
    const std::size_t end = valueEnd(value, at);
    if (end == std::string_view::npos || !fn(value.substr(at, end - at))) {
      return std::string_view::npos;
    }
    return end;
  });
}

bool forEachMember(std::string_view value,
                   const std::function<bool(std::string_view key, std::string_view value)>& fn) {
  // One string is reused for every member, so the key given to `fn` holds only during that call.
  std::string key;
  return forEachItem(value, '{', '}', [&](std::size_t at) {
    constexpr auto npos = std::string_view::npos;
    if (value[at] != '"') {
      return npos;
    }
    const std::size_t keyEnd = skipString(value, at);
    if (keyEnd == npos) {
      return npos;
    }
    key.clear();
    // keyEnd is just past the closing quote; the 2 taken off are the two quotes. For "id" at 1,
    // keyEnd is 5 and the slice has 5 - 1 - 2 = 2 characters.
    if (!unescape(value.substr(at + 1, keyEnd - at - 2), key)) {
      return npos;
    }
    std::size_t colon = skipSpace(value, keyEnd);
    if (colon >= value.size() || value[colon] != ':') {
      return npos;
    }
    const std::size_t start = skipSpace(value, colon + 1);
    const std::size_t end = valueEnd(value, start);
    if (end == npos || !fn(key, value.substr(start, end - start))) {
      return npos;
    }
    return end;
  });
}

bool isNumber(std::string_view text) {
  // The number must fill the text: "01" fails because numberLength stops after the 0.
  return !text.empty() && numberLength(text) == text.size();
}

// Expects `number` to be a valid JSON number already. Integers are measured against the 64-bit
// ranges, the rest against the range of a double.
bool fitsDom(std::string_view number) {
  bool negative = number.starts_with('-');
  std::string_view digits = number.substr(negative ? 1 : 0);
  if (digits.find_first_of(".eE") == std::string_view::npos) {
    // Up to 19 digits always fit; 20 fit below 2^64 when positive, never when negative.
    constexpr std::string_view kMax = "18446744073709551615";
    constexpr std::string_view kMin = "9223372036854775808";
    std::string_view limit = negative ? kMin : kMax;
    // With equal lengths and no leading zeros, text order is numeric order: "-9223372036854775808"
    // fits and "-9223372036854775809" does not.
    return digits.size() < limit.size() || (digits.size() == limit.size() && digits <= limit);
  }
  // strtod needs a terminated string, hence the copy. "1e999" becomes infinite and does not fit;
  // "1e-999" becomes 0 and does.
  std::string copy(number);
  return std::isfinite(std::strtod(copy.c_str(), nullptr));
}

// Puts quotes around each number that fitsDom refuses, keeping its digits as text: {"a":1e999}
// becomes {"a":"1e999"}. `out` is assigned only when something changed, and only after `text` has
// been read to the end.
bool quoteOutsizedNumbers(std::string_view text, std::string& out) {
  std::string mended;
  bool any = false;
  std::size_t copied = 0;
  for (std::size_t i = 0; i < text.size();) {
    char c = text[i];
    if (c == '"') {
      // Past the string: its escapes never end it.
      std::string_view content;
      bool escaped = false;
      if (!stringContent(text.data() + i + 1, text.data() + text.size(), content, escaped)) {
        // An unterminated string ends the scan; the rest is carried over as it stands.
        break;
      }
      i = static_cast<std::size_t>(content.data() + content.size() + 1 - text.data());
      continue;
    }
    if (c != '-' && !isDigit(c)) {
      ++i;
      continue;
    }
    std::size_t len = numberLength(text.substr(i));
    if (len == 0) {
      ++i;
      continue;
    }
    if (!fitsDom(text.substr(i, len))) {
      mended.append(text.substr(copied, i - copied));
      mended.push_back('"');
      mended.append(text.substr(i, len));
      mended.push_back('"');
      // `copied` marks how far `text` is already in `mended`, so untouched stretches are appended
      // whole.
      copied = i + len;
      any = true;
    }
    i += len;
  }
  if (!any) {
    return false;
  }
  mended.append(text.substr(copied));
  out = std::move(mended);
  return true;
}

// Appends `raw` without the white space between tokens, checking it with a small state machine:
// `want` names what may come next and `stack` the containers still open. On failure `out` holds a
// partial copy, which the caller has to discard.
bool appendCompact(std::string& out, std::string_view raw) {
  // The "OrClose" forms for values and keys are used only right after an opening bracket, so "[]"
  // passes while "[1,]" does not.
  enum class Want { value, valueOrClose, key, keyOrClose, colon, commaOrClose };
  std::string stack; // open containers, '{' or '['
  Want want = Want::value;
  std::size_t i = 0;
  bool done = false;
  while (true) {
    while (i < raw.size() && isSpace(raw[i])) {
      ++i;
    }
    // Tested after the space is skipped, so trailing white space is used up and anything else
    // leaves `i` short of the end.
    if (done || i >= raw.size()) {
      break;
    }
    char c = raw[i];
    switch (want) {
      case Want::colon:
        if (c != ':') {
          return false;
        }
        out += ':';
        ++i;
        want = Want::value;
        continue;
      case Want::commaOrClose:
        if (c == ',') {
          out += ',';
          ++i;
          // `stack` cannot be empty here: once the outermost value is complete, `done` ends the
          // loop first.
          want = stack.back() == '{' ? Want::key : Want::value;
          continue;
        }
        break; // a close, handled below
      case Want::key:
      case Want::keyOrClose:
        if (c == '"') {
          std::size_t len = copyString(out, raw.substr(i));
          if (len == 0) {
            return false;
          }
          i += len;
          want = Want::colon;
          continue;
        }
        if (want == Want::key) {
          return false;
        }
        break;
      case Want::value:
      case Want::valueOrClose:
        if (c == '{' || c == '[') {
          stack += c;
          out += c;
          ++i;
          want = c == '{' ? Want::keyOrClose : Want::valueOrClose;
          continue;
        }
        if (c == ']' && want == Want::valueOrClose) {
          break;
        }
        if (c == '"') {
          std::size_t len = copyString(out, raw.substr(i));
          if (len == 0) {
            return false;
          }
          i += len;
        } else if (c == '-' || isDigit(c)) {
          std::size_t len = numberLength(raw.substr(i));
          if (len == 0) {
            return false;
          }
          // Numbers are copied as written, so "1.0" and long integers keep their digits.
          out.append(raw.substr(i, len));
          i += len;
        } else {
          bool literal = false;
          for (std::string_view word : {"true", "false", "null"}) {
            if (raw.substr(i, word.size()) == word) {
              out += word;
              i += word.size();
              literal = true;
              break;
            }
          }
          if (!literal) {
            return false;
          }
        }
        want = Want::commaOrClose;
        // Outside any container, a single string, number or literal is the whole document.
        done = stack.empty();
        continue;
    }
    // A close bracket or brace.
    if (stack.empty() || (c == '}' && stack.back() != '{') || (c == ']' && stack.back() != '[') ||
        (c != '}' && c != ']')) {
      // Also reached when a comma or close was due and something else came, such as the 'a' in
      // "[12abc]".
      return false;
    }
    out += c;
    ++i;
    stack.pop_back();
    want = Want::commaOrClose;
    done = stack.empty();
  }
  // A number must not run into another token ("12abc").
  return done && i == raw.size();
}

} // namespace qm::json
