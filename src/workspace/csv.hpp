#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace qm {

// Return whether `field` must be written between double quotes: it holds a comma, a double
// quote, a carriage return or a line feed, it is exactly `\.`, or its first character is
// white space (Unicode White_Space). The empty field is written bare.
bool csvNeedsQuotes(std::string_view field);

// Append `field` to `out` as one CSV field, quoted only when it needs it; inside quotes a
// double quote is doubled and line ends are kept as they are.
void appendCsvField(std::string& out, std::string_view field);

// Append one CSV row to `out`: the fields separated by commas, each quoted only when it needs
// it, and a line feed.
void appendCsvRow(std::string& out, std::initializer_list<std::string_view> fields);

} // namespace qm
