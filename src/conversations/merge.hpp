#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "conversations/history.hpp"
#include "core/context.hpp"
#include "core/error.hpp"
#include "core/timefmt.hpp"
#include "slack/client.hpp"
#include "slack/records.hpp"

namespace qm {

// What bringing an archived history up to date found.
struct UpdateCounts {
  std::size_t newMessages = 0;     // messages and replies the archive did not have
  std::size_t changedMessages = 0; // messages both have whose record Slack sends otherwise now
  std::size_t changedThreads = 0;  // threads whose replies were fetched again

  bool any() const { return newMessages > 0 || changedMessages > 0; }
};

// Merge `fresh` (what Slack sends now) into `archived` by "ts": a message only Slack has is
// added, one both have is taken as Slack sends it now, one only the archive has (deleted since)
// stays as it was. The result runs oldest first. Counts what is new and what changed.
std::vector<slack::MessageRecord> mergeMessages(std::vector<slack::MessageRecord> archived,
                                                std::vector<slack::MessageRecord> fresh,
                                                UpdateCounts& counts);

// Fetch the history of `channel` again, in pages of 999, and bring `archived` up to date with
// it. The replies of a thread are fetched again only when the thread is new or its parent's
// "reply_count" or "latest_reply" changed; an unchanged thread keeps the archived replies and
// costs no call. Threads and messages Slack no longer has stay as the archive had them.
[[nodiscard]] Result<History> updateHistory(Context& ctx, slack::Client& client,
                                            const std::string& channel, History archived,
                                            UpdateCounts& counts);

} // namespace qm
