#pragma once

#include <string>
#include <string_view>

namespace qm {

// Put `text` in double quotes with backslash escapes, so that whatever a person typed shows
// unambiguously: '"' and '\\' escaped, \a \b \f \n \r \t \v, other control bytes and bytes
// that are not UTF-8 as \xHH, invisible or non-printing characters as \uHHHH or \UHHHHHHHH;
// printable characters, non-ASCII ones included, as they are.
std::string quote(std::string_view text);

// `text` with the same escapes as quote() but without the quotes and with '"' and '\\' as they
// are: for names and error texts from outside that go to the terminal or a log line, so that
// none can break a line, forge another entry or send the terminal a control sequence.
std::string visible(std::string_view text);

// visible() of each line of `text`, the line feeds kept: for text of several lines by design.
std::string visibleLines(std::string_view text);

} // namespace qm
