#include "conversations/merge.hpp"

#include <algorithm>
#include <map>
#include <utility>

#include <fmt/core.h>

#include "core/progress.hpp"
#include "core/quote.hpp"

namespace qm {

namespace {

// History pages as large as Slack allows: an update reads every page again, since only the
// history shows which threads changed.
constexpr int kUpdatePageSize = 999;

} // namespace

std::vector<slack::MessageRecord> mergeMessages(std::vector<slack::MessageRecord> archived,
                                                std::vector<slack::MessageRecord> fresh,
                                                UpdateCounts& counts) {
  std::map<std::string, std::size_t> byTs;
  for (std::size_t i = 0; i < archived.size(); ++i) {
    byTs.emplace(archived[i].ts, i);
  }
  std::vector<slack::MessageRecord> merged = std::move(archived);
  for (auto& message : fresh) {
    auto it = byTs.find(message.ts);
    if (it == byTs.end()) {
      ++counts.newMessages;
      merged.push_back(std::move(message));
      continue;
    }
    // Edits, reactions and reply counts: the record as Slack sends it now.
    slack::MessageRecord& kept = merged[it->second];
    if (kept.json != message.json) {
      ++counts.changedMessages;
      kept = std::move(message);
    }
  }
  std::stable_sort(merged.begin(), merged.end(),
                   [](const auto& a, const auto& b) { return tsBefore(a.ts, b.ts); });
  return merged;
}

Result<History> updateHistory(Context& ctx, slack::Client& client, const std::string& channel,
                              History archived, UpdateCounts& counts) {
  auto fresh = fetchTopLevel(ctx, client, channel, kUpdatePageSize);
  if (!fresh) {
    return fail(fresh.error());
  }
  // The archived parents, to tell which threads changed.
  std::map<std::string, const slack::MessageRecord*> archivedParents;
  for (const auto& message : archived.messages) {
    archivedParents.emplace(message.ts, &message);
  }
  History updated;
  // Threads Slack no longer lists (their parent deleted, or all their replies) stay.
  updated.threads = std::move(archived.threads);
  for (const auto& message : *fresh) {
    if (!isThreadParent(message)) {
      continue;
    }
    auto before = archivedParents.find(message.ts);
    auto thread = updated.threads.find(message.ts);
    bool unchanged = before != archivedParents.end() && thread != updated.threads.end() &&
                     before->second->replyCount == message.replyCount &&
                     before->second->latestReply == message.latestReply;
    if (unchanged) {
      continue;
    }
    auto replies = fetchReplies(ctx, client, channel, message.threadTs);
    if (!replies) {
      return fail(std::move(replies.error()));
    }
    ++counts.changedThreads;
    std::size_t count = replies->size();
    auto& kept = updated.threads[message.threadTs];
    kept = mergeMessages(std::move(kept), std::move(*replies), counts);
    progress("    thread {}: {} replies\n", visible(message.threadTs), count);
  }
  updated.messages = mergeMessages(std::move(archived.messages), std::move(*fresh), counts);
  return updated;
}

} // namespace qm
