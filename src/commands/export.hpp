#pragma once

#include <cstdint>
#include <filesystem>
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
// the output root, skipping those that have their done marker. `workspace` is auth.test's team,
// the name the site's index shows.
[[nodiscard]] Result<Outcome> exportAll(Context& ctx, slack::Client& client,
                                        std::string_view workspace);

// The content of _done.json, the done marker: the only record of progress, written after every
// other file of the conversation.
std::string doneInfoJson(const std::string& exportedAt, const History& history,
                         const DownloadOutcome& downloads);

// The start of `export` and `update`: make the output root, load `cache` from users.json, list
// the conversations with each DM named after its partner, and save the names. Prints the
// listing's lines.
[[nodiscard]] Result<std::vector<convInfo>> startExport(Context& ctx, slack::Client& client,
                                                        userCache& cache);

// Which conversations still need exporting: those without their done marker, and those whose
// id is unsafe as a folder name (not looked up on disk at all; exportConversation refuses them).
// `histories` are the safe ones among them, in order, whose histories are fetched one ahead.
struct ExportPlan {
  std::vector<bool> due;
  std::vector<std::string> histories;
};
ExportPlan planExport(const std::vector<convInfo>& convs);

// Download the files of `history` into `folder`/files that are not there yet; print and log
// each that fails (the conversation goes on). Fails only when the run was interrupted.
[[nodiscard]] Result<DownloadOutcome> downloadConversationFiles(Context& ctx, slack::Client& client,
                                                                const std::filesystem::path& folder,
                                                                const convInfo& conv,
                                                                const History& history);

// Print and log the failure of one conversation; the run goes on.
void reportFailure(const convInfo& conv, const Error& error);

// Export one conversation into `folder`; return its number of top-level messages. Its history
// comes from `histories` (asked once, after the id is found safe) and its site page goes to
// `pages` once the folder is written.
[[nodiscard]] Result<std::int64_t>
exportConversation(Context& ctx, slack::Client& client, userCache& cache,
                   const std::filesystem::path& folder, const convInfo& conv,
                   HistoryLookahead& histories, SitePages& pages);

} // namespace qm
