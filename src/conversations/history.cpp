#include "conversations/history.hpp"

#include <algorithm>
#include <chrono>
#include <iterator>

#include <fmt/core.h>

#include "core/files.hpp"
#include "core/paging.hpp"
#include "core/progress.hpp"
#include "core/quote.hpp"
#include "core/retry.hpp"
#include "core/sanitize.hpp"
#include "core/timefmt.hpp"
#include "transcript/text.hpp"
#include "json/writer.hpp"

namespace qm {

namespace {

// How many of the newest messages `fetch` shows.
constexpr std::size_t kShownMessages = 10;

// A thread parent carries its own ts as thread_ts; a reply shown in the channel carries its
// parent's, and a parent whose replies were all deleted says it has none.
bool isThreadParent(const slack::MessageRecord& message) {
  return !message.threadTs.empty() && message.threadTs == message.ts && message.replyCount != 0;
}

// messages.json, indented, appended to `out` piece by piece; `written` is called after each
// message so that a file writer can pass on what has piled up.
template <typename Written>
void appendConvExport(std::string& out, Written written, const std::string& exportedAt,
                      const convInfo& conv, const History& history) {
  auto member = [&](std::string_view indent, std::string_view key) {
    out += indent;
    json::appendString(out, key);
    out += ": ";
  };
  // A list that never received an element is written as null, not as [].
  auto messages = [&](const std::vector<slack::MessageRecord>& list, int depth) {
    if (list.empty()) {
      out += "null";
      return;
    }
    const std::string_view indent = "\n            ";
    const auto inner = static_cast<std::size_t>(2 * depth + 3);
    out += '[';
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (i > 0) {
        out += ',';
      }
      out += indent.substr(0, inner);
      json::appendIndented(out, list[i].json, depth + 1);
      written();
    }
    out += indent.substr(0, inner - 2);
    out += ']';
  };

  out += '{';
  member("\n  ", "exported_at");
  json::appendString(out, exportedAt);
  out += ',';
  member("\n  ", "conversation");
  out += '{';
  member("\n    ", "ID");
  json::appendString(out, conv.ID);
  out += ',';
  member("\n    ", "Type");
  json::appendString(out, conv.Type);
  out += ',';
  member("\n    ", "Name");
  json::appendString(out, conv.Name);
  out += "\n  },";
  member("\n  ", "message_count");
  out += std::to_string(history.messages.size());
  out += ',';
  member("\n  ", "messages");
  messages(history.messages, 1);
  out += ',';
  member("\n  ", "threads");
  if (history.threads.empty()) {
    out += "{}";
  } else {
    out += '{';
    bool first = true;
    for (const auto& [ts, replies] : history.threads) {
      if (!first) {
        out += ',';
      }
      first = false;
      member("\n    ", ts);
      messages(replies, 2);
    }
    out += "\n  }";
  }
  out += "\n}";
}

} // namespace

Result<History> fetchHistory(Context& ctx, slack::Client& client, const std::string& channel) {
  History history;
  std::string cursor;
  CursorTrail trail;
  int page = 0;
  for (;;) {
    auto answer = withRetry(ctx, "conversations.history",
                            [&] { return client.conversationsHistory(ctx, channel, cursor); });
    if (!answer) {
      return fail(answer.error().wrap(fmt::format("conversations.history({})", channel)));
    }
    auto& messages = answer->messages;
    std::size_t count = messages.size();
    std::move(messages.begin(), messages.end(), std::back_inserter(history.messages));
    ++page;
    progress("    history page {}: {} messages (total {})\n", page, count, history.messages.size());
    if (!answer->hasMore || answer->nextCursor.empty()) {
      break;
    }
    if (auto fresh = trail.next(answer->nextCursor); !fresh) {
      return fail(fresh.error().wrap(fmt::format("conversations.history({})", channel)));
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
    progress("    thread {}: {} replies\n", visible(message.threadTs), count);
  }
  return history;
}

Result<std::vector<slack::MessageRecord>> fetchReplies(Context& ctx, slack::Client& client,
                                                       const std::string& channel,
                                                       const std::string& parentTs) {
  std::vector<slack::MessageRecord> replies;
  std::string cursor;
  CursorTrail trail;
  for (;;) {
    auto answer = withRetry(ctx, "conversations.replies", [&] {
      return client.conversationsReplies(ctx, channel, parentTs, cursor);
    });
    if (!answer) {
      return fail(
          answer.error().wrap(fmt::format("conversations.replies({}, {})", channel, parentTs)));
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
    if (auto fresh = trail.next(answer->nextCursor); !fresh) {
      return fail(
          fresh.error().wrap(fmt::format("conversations.replies({}, {})", channel, parentTs)));
    }
    cursor = std::move(answer->nextCursor);
  }
}

std::string convExportJson(const std::string& exportedAt, const convInfo& conv,
                           const History& history) {
  std::string out;
  appendConvExport(
      out, [] {}, exportedAt, conv, history);
  return out;
}

Result<void> writeConvExport(const std::filesystem::path& path, const std::string& exportedAt,
                             const convInfo& conv, const History& history) {
  auto file = AtomicWriter::create(path);
  if (!file) {
    return fail(file.error());
  }
  appendConvExport(
      file->buffer(), [&] { file->written(); }, exportedAt, conv, history);
  return file->commit();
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
  TRY(writeConvExport(file, exportedAt, conv, *history));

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
    fmt::print("{}\n", visibleLines(renderMessage(ctx, cache, "", message)));
    if (message.threadTs.empty() || message.threadTs != message.ts) {
      continue;
    }
    auto thread = history->threads.find(message.ts);
    if (thread == history->threads.end()) {
      continue;
    }
    for (const auto& reply : thread->second) {
      fmt::print("{}\n", visibleLines(renderMessage(ctx, cache, kReplyPrefix, reply)));
    }
  }
  return {};
}

} // namespace qm
