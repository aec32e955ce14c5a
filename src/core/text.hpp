#pragma once

#include <string>
#include <string_view>

namespace qm {

// `text` with A-Z turned into a-z; every other byte as it is.
std::string lowerAscii(std::string_view text);

// A message of a library or of the system ("No such file or directory\n") as part of one of
// ours: trailing line ends and spaces dropped, and a plain first word ("No", not "SSL") in lower
// case.
std::string sentencePart(std::string_view text);

} // namespace qm
