#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qm::json {

// Append `text` to `out` as a JSON string with our escapes: '"' and '\\' with a backslash;
// \b \f \n \r \t; other controls as \u00xx (lowercase hex); '<' '>' '&' as \u003c \u003e
// \u0026; U+2028 and U+2029 escaped; each byte that is not valid UTF-8 as \ufffd.
void appendString(std::string& out, std::string_view text);

// appendString for `text` that is known to be valid UTF-8, as the JSON reader hands it out.
void appendValidString(std::string& out, std::string_view text);

// The first byte from `i` on (or `size`) that appendValidString does not copy as it is: a
// control character, '"', '\\', '<', '>', '&', or 0xE2 (which starts U+2028 and U+2029).
std::size_t validRun(const char* data, std::size_t i, std::size_t size);

// The first byte from `i` on (or `size`) of the content of a JSON string (valid UTF-8, between
// its quotes) that appendStringContent would not copy as it is: a byte that it escapes or an
// escape that it writes otherwise. The escapes it keeps are those it writes itself (\" \\ \b
// \f \n \r \t, \u00xx in lowercase for other controls, \u003c \u003e \u0026 \u2028 \u2029).
// `escaped` tells whether the bytes up to there hold an escape. With `padded`, thirty-one
// bytes past `size` may be read (as in simdjson's padded input).
std::size_t canonicalRun(const char* data, std::size_t i, std::size_t size, bool& escaped,
                         bool padded = false);

// appendValidString for the content of a JSON string as it stands between its quotes:
// its escapes are decoded (a lone surrogate as U+FFFD) and ours applied, in one pass.
// Return false, appending nothing, on a malformed escape.
[[nodiscard]] bool appendStringContent(std::string& out, std::string_view content);

// Append `value` in its shortest exact form, in exponent form (1e+21, 1e-7) when its
// magnitude is below 1e-6 or at least 1e21, plain otherwise.
void appendDouble(std::string& out, double value);

// Builds compact JSON text (no white space). Commas and colons are placed by the writer.
class Writer {
public:
  Writer& beginObject();
  Writer& endObject();
  Writer& beginArray();
  Writer& endArray();
  Writer& key(std::string_view name);
  Writer& string(std::string_view value);
  Writer& integer(std::int64_t value);
  Writer& number(double value);
  Writer& boolean(bool value);
  Writer& null();
  // A value that is already compact JSON text in our conventions (a record, a number literal).
  Writer& raw(std::string_view json);

  const std::string& text() const { return m_out; }
  std::string take() { return std::move(m_out); }

private:
  void beforeValue();
  std::string m_out;
  std::vector<bool> m_first; // per open container: nothing written in it yet
  bool m_afterKey = false;
};

// Indent compact JSON `compact` by two spaces per level: each element and member on a line
// of its own, ": " after names, empty [] and {} kept together, no line end at the end.
std::string indent(std::string_view compact);
// Append `compact` indented as a value nested `depth` levels deep: its inner lines start with
// 2 * (depth + 1) spaces and its closing bracket with 2 * depth.
void appendIndented(std::string& out, std::string_view compact, int depth);

} // namespace qm::json
