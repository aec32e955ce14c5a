#pragma once

#include <string_view>

// The build's version, written by the build into a generated source file.

namespace qm {

// The project's version, "0.9.0".
std::string_view projectVersion();
// The commit the program was built from (short hash, "+" appended when the tree had changes), or
// empty when it was not built from a git checkout.
std::string_view buildCommit();

} // namespace qm
