#pragma once

#include <string>
#include <string_view>

#include "core/error.hpp"

namespace qm {

// Turn any text into a safe piece of a file name: ASCII letters, digits, space, '-', '.' and
// '_' stay; every other character (and every invalid UTF-8 byte) becomes '_'; spaces and
// periods are trimmed from both ends; the result is cut to 80 bytes; empty gives "unnamed".
std::string sanitize(std::string_view text);

// Return whether `id` can stand as one path component: not empty, not "." or "..", and
// without '/', '\\' or NUL. Ids from the service go into paths only after this check.
bool isSafePathComponent(std::string_view id);

// The error for an id from the service that cannot stand as one path component; `what`
// names the id ("file", "conversation").
Error unsafeIdError(std::string_view what, std::string_view id);

} // namespace qm
