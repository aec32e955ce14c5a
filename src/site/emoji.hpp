#pragma once

#include <string>
#include <string_view>

namespace qm::site {

// The characters of standard emoji `name` (a Slack short name such as "wave" or "+1") in skin
// tone `skinTone` (2 to 6; any other value, or an emoji without tones, gives its plain form),
// or "" when the name is not a standard emoji. Older names Slack used, such as "simple_smile",
// are known too.
std::string_view standardEmoji(std::string_view name, int skinTone = 0);

// Append the characters of `hex`, code points in hexadecimal joined by '-' as rich text's
// "unicode" has them ("1f44b-1f3fc"). Return false, appending nothing, when it is not that.
bool appendUnicodeHex(std::string& out, std::string_view hex);

} // namespace qm::site
