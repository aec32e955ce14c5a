#include "conversations/history.hpp"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <iterator>
#include <mutex>
#include <optional>
#include <thread>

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
                                                        const std::string& channel, int pageSize,
                                                        const PageHook& onPage) {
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
    ctx.countMessages(answer->messages.size());
    progress("    history page {}: {} messages (total {})\n", pages.size() + 1,
             answer->messages.size(), total);
    if (onPage) {
      onPage(answer->messages);
    }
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

namespace {

// The replies of the thread parents handed to add(), fetched in that order on a thread and a
// connection of their own. A thread's replies are a call or a few each, mostly round trips,
// and Slack limits each method's calls on its own: fetched beside the pages instead of after
// them, a history takes the longer of the two, not their sum (the end-to-end benchmark with
// 2 ms before each answer: 12.24 s before, 10.17 s after). The first failure stops the fetching.
class RepliesFetcher {
public:
  struct Thread {
    Result<std::vector<slack::MessageRecord>> replies;
    std::string progress; // what its fetch printed (waits for a rate limit), held for its turn
  };

  RepliesFetcher(Context& ctx, slack::Client& client, const std::string& channel)
      : m_ctx(ctx), m_client(client), m_channel(channel), m_worker([this] { run(); }) {}
  RepliesFetcher(const RepliesFetcher&) = delete;
  RepliesFetcher& operator=(const RepliesFetcher&) = delete;
  // Drops the threads not yet started; waits for the one under way.
  ~RepliesFetcher() { close(true); }

  void add(const std::string& parentTs) {
    {
      std::lock_guard lock(m_mutex);
      m_queue.push_back(parentTs);
    }
    m_wake.notify_one();
  }

  // Wait for every thread added, up to a failure; what was fetched, by parent ts.
  std::map<std::string, Thread> finish() {
    close(false);
    return std::move(m_threads);
  }

private:
  void close(bool dropWaiting) {
    {
      std::lock_guard lock(m_mutex);
      m_closed = true;
      if (dropWaiting) {
        m_queue.clear();
      }
    }
    m_wake.notify_one();
    if (m_worker.joinable()) {
      m_worker.join();
    }
  }

  void run() {
    for (;;) {
      std::string parentTs;
      {
        std::unique_lock lock(m_mutex);
        m_wake.wait(lock, [this] { return !m_queue.empty() || m_closed; });
        if (m_queue.empty()) {
          return;
        }
        parentTs = std::move(m_queue.front());
        m_queue.pop_front();
      }
      ProgressBuffer held;
      Thread thread;
      {
        ProgressTo to(held);
        thread.replies = fetchReplies(m_ctx, m_client, m_channel, parentTs);
      }
      thread.progress = held.take();
      bool failed = !thread.replies;
      // Only this thread touches m_threads until join().
      m_threads.insert_or_assign(std::move(parentTs), std::move(thread));
      if (failed) {
        return;
      }
    }
  }

  Context& m_ctx;
  slack::Client& m_client;
  const std::string& m_channel;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<std::string> m_queue; // guarded by m_mutex
  bool m_closed = false;           // guarded by m_mutex
  std::map<std::string, Thread> m_threads;
  std::thread m_worker; // last: it starts once everything it uses is made
};

} // namespace

Result<History> fetchHistory(Context& ctx, slack::Client& client, slack::Client& repliesClient,
                             const std::string& channel) {
  RepliesFetcher fetcher(ctx, repliesClient, channel);
  auto messages = fetchTopLevel(ctx, client, channel, kPageSize, [&](const auto& page) {
    for (const auto& message : page) {
      if (isThreadParent(message)) {
        fetcher.add(message.threadTs);
      }
    }
  });
  if (!messages) {
    return fail(messages.error());
  }
  History history;
  history.messages = std::move(*messages);
  auto threads = fetcher.finish();
  std::optional<Error> failure;
  for (const auto& message : history.messages) {
    auto thread = isThreadParent(message) ? threads.find(message.threadTs) : threads.end();
    if (thread == threads.end()) {
      continue; // not a parent, or not reached before a failure
    }
    if (!thread->second.progress.empty()) {
      writeProgress(thread->second.progress);
    }
    if (!thread->second.replies) {
      failure = std::move(thread->second.replies.error());
      continue;
    }
    std::size_t count = thread->second.replies->size();
    history.threads[message.threadTs] = std::move(*thread->second.replies);
    progress("    thread {}: {} replies\n", visible(message.threadTs), count);
    threads.erase(thread); // a parent Slack lists twice has its thread once
  }
  if (failure) {
    return fail(std::move(*failure));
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
    std::size_t before = replies.size();
    for (auto& message : answer->messages) {
      if (message.ts != parentTs) {
        replies.push_back(std::move(message));
      }
    }
    ctx.countMessages(replies.size() - before);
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
