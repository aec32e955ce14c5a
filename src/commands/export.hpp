#pragma once

#include <cstdint>
#include <filesystem>

#include "conversations/directory.hpp"
#include "conversations/lookahead.hpp"
#include "core/context.hpp"
#include "core/error.hpp"
#include "slack/client.hpp"

namespace qm {

// The `export` command: every DM, group DM and private channel into a folder of its own under
// the output root, skipping those that have their done marker.
[[nodiscard]] Result<void> exportAll(Context& ctx, slack::Client& client);

// Export one conversation into `folder`; return its number of top-level messages. Its history
// comes from `histories` (asked once, after the id is found safe).
[[nodiscard]] Result<std::int64_t> exportConversation(Context& ctx, slack::Client& client,
                                                      userCache& cache,
                                                      const std::filesystem::path& folder,
                                                      const convInfo& conv,
                                                      HistoryLookahead& histories);

} // namespace qm
