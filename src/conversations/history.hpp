#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "conversations/directory.hpp"
#include "core/context.hpp"
#include "core/error.hpp"
#include "slack/client.hpp"
#include "slack/records.hpp"

namespace qm {

using slack::ThreadMap;

// A conversation's whole history: top-level messages oldest first, and the thread map.
struct History {
  std::vector<slack::MessageRecord> messages;
  ThreadMap threads;
};

// Whether `message` is a thread parent whose replies are fetched: it carries its own ts as
// thread_ts (a reply shown in the channel carries its parent's) and has replies (a parent whose
// replies were all deleted says it has none).
bool isThreadParent(const slack::MessageRecord& message);

// Called with each page of top-level messages as it comes, newest first as Slack sends it.
using PageHook = std::function<void(const std::vector<slack::MessageRecord>&)>;

// Fetch the top-level messages of `channel` in pages of `pageSize`, oldest first.
[[nodiscard]] Result<std::vector<slack::MessageRecord>>
fetchTopLevel(Context& ctx, slack::Client& client, const std::string& channel, int pageSize,
              const PageHook& onPage = {});

// Fetch the whole history of `channel` with the replies of every thread parent. The pages come
// on `client`; the replies on `repliesClient`, a connection of their own, on a thread of their
// own, from the moment each parent's page is in. The printed lines read as if one thread had
// done it all: the pages, then each thread oldest first. The first failure of either ends it.
[[nodiscard]] Result<History> fetchHistory(Context& ctx, slack::Client& client,
                                           slack::Client& repliesClient,
                                           const std::string& channel);

// Fetch the replies of the thread of `parentTs`, the parent itself dropped.
[[nodiscard]] Result<std::vector<slack::MessageRecord>> fetchReplies(Context& ctx,
                                                                     slack::Client& client,
                                                                     const std::string& channel,
                                                                     const std::string& parentTs);

// Encode the content of messages.json (indented, ready to write).
std::string convExportJson(const std::string& exportedAt, const convInfo& conv,
                           const History& history);

// Write messages.json at `path`, atomically, without holding its whole text in memory.
[[nodiscard]] Result<void> writeConvExport(const std::filesystem::path& path,
                                           const std::string& exportedAt, const convInfo& conv,
                                           const History& history);

} // namespace qm
