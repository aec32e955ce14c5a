#pragma once

#include <filesystem>
#include <string_view>

// The archive folder (the output root of every command but getfiles), the error logs, and how a
// command that goes on past failures ended.

namespace qm {

// The archive folder: `quillmoor` in the working directory unless the command line names another.
const std::filesystem::path& outputRoot();
// Set the archive folder; called once by main, before any other thread starts.
void setOutputRoot(std::filesystem::path root);
// The user-name cache that `export` and `update` keep between runs.
std::filesystem::path usersFile();
// The log of failures of every run.
std::filesystem::path errorLog();

// Whether `folder` is itself an archive: it holds users.json and a conversation folder with its
// messages.json.
bool isArchiveFolder(const std::filesystem::path& folder);

// How a command that goes on past failures ended: `done` when nothing failed, `withFailures`
// when something failed and the command still printed its summary. Exit status 0 and 3.
enum class Outcome { done, withFailures };

// `withFailures` when `failed` is not zero.
inline Outcome outcomeOf(long long failed) {
  return failed == 0 ? Outcome::done : Outcome::withFailures;
}

// Append "<local RFC 3339 time> <text>" to errors.log in the output root (not created here).
// Control characters of `text` are written as visible escapes: one entry, one line.
void logError(std::string_view text);

// Append "<text>\n" to the log file at `path`, escaped as logError does; failures are ignored.
void logErrorTo(const std::filesystem::path& path, std::string_view text);

} // namespace qm
