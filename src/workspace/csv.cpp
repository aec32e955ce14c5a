#include "workspace/csv.hpp"

#include "core/utf8.hpp"

namespace qm {

namespace {

// Unicode's White_Space property: the ASCII spaces and controls, NEL, NBSP and the rest.
bool isWhiteSpace(char32_t c) {
  switch (c) {
    case U'\t':
    case U'\n':
    case U'\v':
    case U'\f':
    case U'\r':
    case U' ':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000: return true;
    default: return c >= 0x2000 && c <= 0x200A;
  }
}

} // namespace

bool csvNeedsQuotes(std::string_view field) {
  if (field.empty()) {
    return false;
  }
  // A lone `\.` ends the data in some database import formats.
  if (field == "\\.") {
    return true;
  }
  if (field.find_first_of(",\"\r\n") != std::string_view::npos) {
    return true;
  }
  // Leading white space is lost by readers that trim fields. An invalid first byte is no
  // character at all, so it is not white space.
  std::size_t len = utf8SequenceLength(field);
  return len != 0 && isWhiteSpace(utf8Decode(field, len));
}

void appendCsvField(std::string& out, std::string_view field) {
  if (!csvNeedsQuotes(field)) {
    out += field;
    return;
  }
  out += '"';
  for (char c : field) {
    if (c == '"') {
      out += "\"\"";
    } else {
      out += c;
    }
  }
  out += '"';
}

void appendCsvRow(std::string& out, std::initializer_list<std::string_view> fields) {
  bool first = true;
  for (auto field : fields) {
    if (!first) {
      out += ',';
    }
    first = false;
    appendCsvField(out, field);
  }
  out += '\n';
}

} // namespace qm
