#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <simdjson.h>

// Reading JSON text with simdjson's on-demand API. simdjson refuses two things the service
// does send now and then: bytes that are not UTF-8 and \u escapes that are lone surrogates.
// Input keeps the text in the padded form simdjson wants and can mend both inside strings.

namespace qm::json {

namespace od = simdjson::ondemand;

class Input {
public:
  // Take a copy of `text` to parse.
  void load(std::string_view text);

  // Replace, inside strings, each byte that is not part of valid UTF-8 by U+FFFD and each
  // \u escape that is a lone surrogate by \ufffd. Return false when there was nothing to mend.
  bool repair();

  simdjson::padded_string_view view() const {
    return simdjson::padded_string_view(m_text.data(), m_size, m_text.size());
  }

  // The original text of `part`, a view into the text that view() hands out: after a
  // repair, the bytes as they arrived, escapes and all.
  std::string_view original(std::string_view part) const;

  // Give back the room of the text when it is more than `keep` bytes; the text is gone.
  void release(std::size_t keep);
  // The bytes of room held for texts.
  std::size_t heldBytes() const;

private:
  std::string m_text;     // the text to parse, followed by simdjson's padding
  std::size_t m_size = 0; // length of the text in m_text
  std::string m_original; // the text as loaded, kept once a repair changed lengths
  // Pairs (offset in m_text, offset in m_original) just after each replaced byte.
  std::vector<std::pair<std::size_t, std::size_t>> m_shifts;
};

// Whether an error of simdjson calls for a repair of the text and another attempt.
inline bool isRepairable(simdjson::error_code e) {
  return e == simdjson::UTF8_ERROR || e == simdjson::STRING_ERROR;
}

// Strings are read from their raw text, never through simdjson's own unescaping: that
// writes into a buffer sized for reading each string once, and our records read some
// members twice (a "type" to choose the record, then the record).

// The content of the JSON string that starts at `raw` (just after its opening quote): the
// text up to the closing quote, escapes as they are. `escaped` tells whether it has any.
// Return false when the string does not end before `end`.
bool stringContent(const char* raw, const char* end, std::string_view& content, bool& escaped);

// The content of the string value whose token is `token`, as simdjson hands it out: from the
// opening quote to the closing one, perhaps followed by white space (simdjson has checked that
// the quotes between are escaped). False when the token does not have that form.
bool stringToken(std::string_view token, std::string_view& content, bool& escaped);

// Append the text that the string content `content` stands for: escapes decoded, each \u
// escape of a lone surrogate as U+FFFD. Return false, appending nothing, on a malformed escape.
[[nodiscard]] bool unescape(std::string_view content, std::string& out);

// Whether `text` is a JSON number exactly (-?int frac? exp?).
bool isNumber(std::string_view text);

// Whether simdjson's DOM holds the JSON number `number` (its parser refuses an integer beyond
// 64 bits and a number beyond the range of a double, both of which records keep as sent).
bool fitsDom(std::string_view number);

// Copy the JSON text `text` to `out` with each number that simdjson's DOM does not hold written
// as a string of its digits instead, so that the rest can be read. Return false, `out` left
// alone, when there is no such number.
bool quoteOutsizedNumbers(std::string_view text, std::string& out);

// Append the JSON value `raw` in compact form: white space between tokens removed, inside
// strings '<' '>' '&' U+2028 U+2029 escaped, each byte that is not UTF-8 and each raw control
// character escaped; every other character and every escape kept as it is. Return false
// when `raw` is not one valid JSON value.
[[nodiscard]] bool appendCompact(std::string& out, std::string_view raw);

// The end of the JSON value that starts at `at` in `text` (its first byte), or npos when the
// text ends first; found without parsing it. Strings are skipped whole and brackets counted,
// not matched: whoever parses the value finds one of the wrong kind.
std::size_t valueEnd(std::string_view text, std::size_t at);

// The elements of the JSON array `value`, or the members of the object `value` (keys
// unescaped), each a part of `value`, found as valueEnd() finds them: for reading one element
// of a large document at a time. False when `value` is no array (object) of that form, with
// white space around, or when `fn` returns false.
bool forEachElement(std::string_view value,
                    const std::function<bool(std::string_view element)>& fn);
bool forEachMember(std::string_view value,
                   const std::function<bool(std::string_view key, std::string_view value)>& fn);

// `text` without its trailing JSON white space.
inline std::string_view trimEnd(std::string_view text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == '\r' ||
                           text.back() == '\t')) {
    text.remove_suffix(1);
  }
  return text;
}

} // namespace qm::json
