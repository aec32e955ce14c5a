#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/output.hpp"
#include "commands/site.hpp"
#include "conversations/attachments.hpp"
#include "conversations/directory.hpp"
#include "conversations/history.hpp"
#include "conversations/lookahead.hpp"
#include "core/context.hpp"
#include "core/error.hpp"
#include "slack/client.hpp"

namespace qm {

// The `export` command: every DM, group DM and private channel into a folder of its own under
// the output root, skipping those that have their done marker. With `chosen` (ids or names, as
// `list` prints them), only those, in that order. `workspace` is auth.test's team, the name the
// site's index shows.
[[nodiscard]] Result<Outcome> exportAll(Context& ctx, slack::Client& client,
                                        const std::vector<std::string>& chosen,
                                        std::string_view workspace);

// The content of _done.json, the done marker: the only record of progress, written after every
// other file of the conversation.
std::string doneInfoJson(const std::string& exportedAt, const History& history,
                         const DownloadOutcome& downloads);

// The conversations a run of `export` or `update` works on.
struct Listing {
  std::size_t found = 0;       // conversations listed
  std::vector<convInfo> convs; // those the run works on, in order
  // Per conversation: why its DM partner's name is the partner's id in this run (a lookup
  // that failed for a passing reason); such a conversation is not written.
  std::vector<std::optional<Error>> unnamed;
};

// The start of `export` and `update`: load `cache` from users.json, list the conversations
// with each DM named after its partner, keep the `chosen` ones (all when empty), and save the
// names. Prints the listing's lines. Fails before anything is written when an argument of
// `chosen` names no conversation or several.
[[nodiscard]] Result<Listing> startExport(Context& ctx, slack::Client& client, userCache& cache,
                                          const std::vector<std::string>& chosen);

// Each conversation's folder, found by its id (renamed to its current name when that changed,
// before anything else is written to it), and which conversations still need exporting: those
// without their done marker, and those whose id is unsafe as a folder name (not looked up on
// disk at all; exportConversation refuses them). `histories` are the ones whose histories are
// fetched one ahead, in order: those due that are safe and have no `failures`.
struct ExportPlan {
  std::vector<std::filesystem::path> folders;
  std::vector<bool> due;
  // A conversation that fails before its history is asked for: its folder could not be
  // renamed, or it is due and its DM partner has no name yet.
  std::vector<std::optional<Error>> failures;
  std::vector<std::string> histories;
};
ExportPlan planExport(const Listing& listing);

// Download the files of `history` into `folder`/files that are not there yet; print and log
// each that fails (the conversation goes on). Fails only when the run was interrupted.
[[nodiscard]] Result<DownloadOutcome> downloadConversationFiles(Context& ctx, slack::Client& client,
                                                                const std::filesystem::path& folder,
                                                                const convInfo& conv,
                                                                const History& history);

// Print and log the failure of one conversation; the run goes on.
void reportFailure(const convInfo& conv, const Error& error);

// What exporting one conversation gave.
struct Exported {
  std::int64_t messages = 0;   // top-level messages
  std::size_t failedFiles = 0; // downloads that failed (listed in _done.json and the log)
};

// Export one conversation into `folder`. Its history comes from `histories` (asked once, after
// the id is found safe) and its site page goes to `pages` once the folder is written.
[[nodiscard]] Result<Exported> exportConversation(Context& ctx, slack::Client& client,
                                                  userCache& cache,
                                                  const std::filesystem::path& folder,
                                                  const convInfo& conv, HistoryLookahead& histories,
                                                  SitePages& pages);

// The lines after a summary of `export` or `update` that say what to do about failures.
void printFailureHints(std::int64_t failedConversations, std::size_t failedFiles);

} // namespace qm
