#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "conversations/attachments.hpp"
#include "conversations/directory.hpp"
#include "conversations/history.hpp"
#include "conversations/lookahead.hpp"
#include "core/context.hpp"
#include "core/error.hpp"
#include "slack/client.hpp"

namespace qm {

// The `export` command: every DM, group DM and private channel into a folder of its own under
// the output root, skipping those that have their done marker.
[[nodiscard]] Result<void> exportAll(Context& ctx, slack::Client& client);

// The content of _done.json, the done marker: the only record of progress, written after every
// other file of the conversation.
std::string doneInfoJson(const std::string& exportedAt, const History& history,
                         const DownloadOutcome& downloads);

// Replace the Name of each DM, the partner's user id, by the partner's display name.
void nameDirectMessages(Context& ctx, userCache& cache, std::vector<convInfo>& convs);

// Export one conversation into `folder`; return its number of top-level messages. Its history
// comes from `histories` (asked once, after the id is found safe).
[[nodiscard]] Result<std::int64_t> exportConversation(Context& ctx, slack::Client& client,
                                                      userCache& cache,
                                                      const std::filesystem::path& folder,
                                                      const convInfo& conv,
                                                      HistoryLookahead& histories);

} // namespace qm
