#pragma once

#include <filesystem>
#include <string_view>

// The output root of every command but getfiles, and the error logs.

namespace qm {

// The output root, relative to the working directory.
inline const std::filesystem::path kOutputRoot = "quillmoor";
// The user-name cache that `export` keeps between runs.
inline const std::filesystem::path kUsersFile = kOutputRoot / "users.json";
// The log of failures of every run of `export` and `pins`.
inline const std::filesystem::path kErrorLog = kOutputRoot / "errors.log";

// Append "<local RFC 3339 time> <text>" to errors.log in the output root (not created here).
// Control characters of `text` are written as visible escapes: one entry, one line.
void logError(std::string_view text);

// Append "<text>\n" to the log file at `path`, escaped as logError does; failures are ignored.
void logErrorTo(const std::filesystem::path& path, std::string_view text);

} // namespace qm
