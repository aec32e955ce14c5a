#pragma once

#include <string>
#include <string_view>

#include "core/error.hpp"

namespace qm {

// Turn any text into a safe piece of a file name: ASCII letters, digits, space, '-', '.' and
// '_' stay; every other character (and every invalid UTF-8 byte) becomes '_'; spaces and
// periods are trimmed from both ends; the result is cut to 80 bytes; empty gives "unnamed".
std::string sanitize(std::string_view text);

// The kinds of conversation an archive holds, in the order `list` shows them. Each is the first
// part of its folder's name: "<kind>-<name>-<ID>".
inline constexpr std::string_view kConversationTypes[] = {"dm", "group-dm", "private-channel"};

// The kind of conversation whose folder is named `dir`, or "" when its name starts with none;
// `rest` (when given) is set to what follows "<kind>-".
std::string_view conversationTypeOfFolder(std::string_view dir, std::string_view* rest = nullptr);

// Return whether `id` can stand as one path component: not empty, not "." or "..", and
// without '/', '\\' or NUL. Ids from the service go into paths only after this check.
bool isSafePathComponent(std::string_view id);

// The error for an id from the service that cannot stand as one path component; `what`
// names the id ("file", "conversation").
Error unsafeIdError(std::string_view what, std::string_view id);

} // namespace qm
