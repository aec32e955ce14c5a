#include "conversations/history.hpp"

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
#include "json/writer.hpp"

namespace qm {

namespace {

// The page size of an export's history and replies.
constexpr int kPageSize = 200;

} // namespace

bool isThreadParent(const slack::MessageRecord& message) {
  return !message.threadTs.empty() && message.threadTs == message.ts && message.replyCount != 0;
}

namespace {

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

Result<std::vector<slack::MessageRecord>> fetchTopLevel(Context& ctx, slack::Client& client,
                                                        const std::string& channel, int pageSize) {
  std::vector<std::vector<slack::MessageRecord>> pages;
  std::size_t total = 0;
  std::string cursor;
  CursorTrail trail;
  for (;;) {
    auto answer = withRetry(ctx, "conversations.history", [&] {
      return client.conversationsHistory(ctx, channel, cursor, pageSize);
    });
    if (!answer) {
      return fail(answer.error().wrap(fmt::format("conversations.history({})", channel)));
    }
    total += answer->messages.size();
    progress("    history page {}: {} messages (total {})\n", pages.size() + 1,
             answer->messages.size(), total);
    pages.push_back(std::move(answer->messages));
    if (!answer->hasMore || answer->nextCursor.empty()) {
      break;
    }
    if (auto fresh = trail.next(answer->nextCursor); !fresh) {
      return fail(fresh.error().wrap(fmt::format("conversations.history({})", channel)));
    }
    cursor = std::move(answer->nextCursor);
  }
  // Slack sends each page newest first, and every further page reaches further back.
  std::vector<slack::MessageRecord> messages;
  messages.reserve(total);
  for (auto page = pages.rbegin(); page != pages.rend(); ++page) {
    std::move(page->rbegin(), page->rend(), std::back_inserter(messages));
  }
  return messages;
}

Result<History> fetchHistory(Context& ctx, slack::Client& client, const std::string& channel) {
  History history;
  auto messages = fetchTopLevel(ctx, client, channel, kPageSize);
  if (!messages) {
    return fail(messages.error());
  }
  history.messages = std::move(*messages);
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

} // namespace qm
