#pragma once

#include <string>
#include <string_view>

namespace qm {

// Put `text` in double quotes with backslash escapes, so that whatever a person typed shows
// unambiguously: '"' and '\\' escaped, \a \b \f \n \r \t \v, other control bytes and bytes
// that are not UTF-8 as \xHH, invisible or non-printing characters as \uHHHH or \UHHHHHHHH;
// printable characters, non-ASCII ones included, as they are.
std::string quote(std::string_view text);

} // namespace qm
