#include "conversations/history.hpp"

#include <algorithm>
#include <chrono>
#include <iterator>

#include <fmt/core.h>

#include "core/files.hpp"
#include "core/quote.hpp"
#include "core/retry.hpp"
#include "core/sanitize.hpp"
#include "core/timefmt.hpp"
#include "json/writer.hpp"
#include "transcript/text.hpp"

namespace qm {

namespace {

// How many of the newest messages `fetch` shows.
constexpr std::size_t kShownMessages = 10;

// A thread parent carries its own ts as thread_ts; a reply shown in the channel carries its
// parent's, and a parent whose replies were all deleted says it has none.
bool isThreadParent(const slack::MessageRecord& message) {
  return !message.threadTs.empty() && message.threadTs == message.ts && message.replyCount != 0;
}

// A list that never received an element is written as null, not as [].
void writeMessages(json::Writer& w, const std::vector<slack::MessageRecord>& messages) {
  if (messages.empty()) {
    w.null();
    return;
  }
  w.beginArray();
  for (const auto& message : messages) {
    w.raw(message.json);
  }
  w.endArray();
}

} // namespace

Result<History> fetchHistory(Context& ctx, slack::Client& client, const std::string& channel) {
  History history;
  std::string cursor;
  int page = 0;
  for (;;) {
    auto answer = withRetry(ctx, "conversations.history", [&] {
      return client.conversationsHistory(ctx, channel, cursor);
    });
    if (!answer) {
      return fail(answer.error().wrap(fmt::format("conversations.history({})", channel)));
    }
    auto& messages = answer->messages;
    std::size_t count = messages.size();
    std::move(messages.begin(), messages.end(), std::back_inserter(history.messages));
    ++page;
    fmt::print("    history page {}: {} messages (total {})\n", page, count,
               history.messages.size());
    if (!answer->hasMore || answer->nextCursor.empty()) {
      break;
    }
    cursor = std::move(answer->nextCursor);
  }

  // Slack sends each page newest first, and every further page reaches further back.
  std::reverse(history.messages.begin(), history.messages.end());

  for (const auto& message : history.messages) {
    if (!isThreadParent(message)) {
      continue;
    }
    auto replies = fetchReplies(ctx, client, channel, message.threadTs);
    if (!replies) {
      return fail(std::move(replies.error()));
    }
    std::size_t count = replies->size();
    history.threads[message.threadTs] = std::move(*replies);
    fmt::print("    thread {}: {} replies\n", message.threadTs, count);
  }
  return history;
}

Result<std::vector<slack::MessageRecord>> fetchReplies(Context& ctx, slack::Client& client,
                                                       const std::string& channel,
                                                       const std::string& parentTs) {
  std::vector<slack::MessageRecord> replies;
  std::string cursor;
  for (;;) {
    auto answer = withRetry(ctx, "conversations.replies", [&] {
      return client.conversationsReplies(ctx, channel, parentTs, cursor);
    });
    if (!answer) {
      return fail(answer.error().wrap(
          fmt::format("conversations.replies({}, {})", channel, parentTs)));
    }
    // Slack returns the parent with its thread, on whichever page it falls.
    for (auto& message : answer->messages) {
      if (message.ts != parentTs) {
        replies.push_back(std::move(message));
      }
    }
    if (!answer->hasMore || answer->nextCursor.empty()) {
      return replies;
    }
    cursor = std::move(answer->nextCursor);
  }
}

std::string convExportJson(const std::string& exportedAt, const convInfo& conv,
                           const History& history) {
  json::Writer w;
  w.beginObject();
  w.key("exported_at").string(exportedAt);
  w.key("conversation").beginObject();
  w.key("ID").string(conv.ID);
  w.key("Type").string(conv.Type);
  w.key("Name").string(conv.Name);
  w.endObject();
  w.key("message_count").integer(static_cast<std::int64_t>(history.messages.size()));
  w.key("messages");
  writeMessages(w, history.messages);
  w.key("threads").beginObject();
  for (const auto& [ts, replies] : history.threads) {
    w.key(ts);
    writeMessages(w, replies);
  }
  w.endObject();
  w.endObject();
  return json::indent(w.text());
}

Result<void> fetchOne(Context& ctx, slack::Client& client, const std::string& id) {
  // The folder is named after the id as typed; refuse one that would name another place
  // before asking Slack anything or creating a folder.
  if (!isSafePathComponent(id)) {
    return fail(fmt::format("conversation id {} is not a safe folder name", quote(id)));
  }

  auto history = fetchHistory(ctx, client, id);
  if (!history) {
    return fail(std::move(history.error()));
  }
  std::string exportedAt = rfc3339Utc(std::chrono::system_clock::now());
  convInfo conv{id, "", ""};

  std::filesystem::path folder = kOutputRoot / id;
  TRY(makeDirs(folder));
  std::filesystem::path file = folder / "messages.json";
  TRY(writeFileAtomic(file, convExportJson(exportedAt, conv, *history)));

  std::size_t threadMessages = 0;
  for (const auto& [ts, replies] : history->threads) {
    threadMessages += replies.size();
  }
  fmt::print("\nfetched {} top-level messages, {} threads ({} thread messages)\n",
             history->messages.size(), history->threads.size(), threadMessages);
  fmt::print("raw JSON written to {}\n\n", file.string());

  // A fresh cache: `fetch` neither reads nor writes the export's users.json.
  userCache cache(client);
  fmt::print("--- last 10 messages (chronological) ---\n");
  const auto& messages = history->messages;
  std::size_t first = messages.size() > kShownMessages ? messages.size() - kShownMessages : 0;
  for (std::size_t i = first; i < messages.size(); ++i) {
    const auto& message = messages[i];
    fmt::print("{}\n", renderMessage(ctx, cache, "", message));
    if (message.threadTs.empty() || message.threadTs != message.ts) {
      continue;
    }
    auto thread = history->threads.find(message.ts);
    if (thread == history->threads.end()) {
      continue;
    }
    for (const auto& reply : thread->second) {
      fmt::print("{}\n", renderMessage(ctx, cache, kReplyPrefix, reply));
    }
  }
  return {};
}

} // namespace qm
