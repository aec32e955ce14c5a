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

// Append `text` with the escapes of appendString, as the content of a JSON string (without
// its quotes).
void appendEscaped(std::string& out, std::string_view text);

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
