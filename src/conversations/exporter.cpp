#include "conversations/exporter.hpp"

#include <chrono>
#include <future>
#include <memory>
#include <tuple>

#include <fmt/core.h>

#include "conversations/attachments.hpp"
#include "conversations/history.hpp"
#include "core/files.hpp"
#include "core/progress.hpp"
#include "core/quote.hpp"
#include "core/sanitize.hpp"
#include "core/timefmt.hpp"
#include "transcript/transcripts.hpp"
#include "json/writer.hpp"

namespace qm {

namespace fs = std::filesystem;

namespace {

const fs::path kUsersFile = kOutputRoot / "users.json";
const fs::path kErrorLog = kOutputRoot / "errors.log";

// The done marker: the only record of progress, written after every other file.
std::string doneInfoJson(const std::string& exportedAt, const History& history,
                         const DownloadOutcome& downloads) {
  json::Writer w;
  w.beginObject();
  w.key("exported_at").string(exportedAt);
  w.key("messages").integer(static_cast<std::int64_t>(history.messages.size()));
  w.key("threads").integer(static_cast<std::int64_t>(history.threads.size()));
  w.key("files").integer(static_cast<std::int64_t>(downloads.files.size()));
  if (!downloads.failures.empty()) {
    w.key("file_errors").beginArray();
    for (const auto& text : downloads.failures) {
      w.string(text);
    }
    w.endArray();
  }
  w.endObject();
  return json::indent(w.text());
}

// The history of a conversation fetched on a thread of its own, with a connection of its own,
// while the export downloads and writes the files of the conversation before it: the two take
// turns on the processor and the network. Its progress lines are held until the export reaches
// the conversation, and printed as they come from then on.
class HistoryAhead {
public:
  HistoryAhead(Context& ctx, slack::Client& client, std::string channel)
      : m_history(std::async(std::launch::async, [this, &ctx, &client, channel] {
          ProgressTo to(m_progress);
          return fetchHistory(ctx, client, channel);
        })) {}
  HistoryAhead(const HistoryAhead&) = delete;
  HistoryAhead& operator=(const HistoryAhead&) = delete;
  // Waits for the thread, so a run that ends early never leaves it behind.
  ~HistoryAhead() = default;

  Result<History> get() {
    m_progress.release();
    return m_history.get();
  }

private:
  ProgressBuffer m_progress;
  std::future<Result<History>> m_history;
};

} // namespace

void logError(std::string_view text) {
  auto now = std::chrono::system_clock::now();
  // The output root is not created for a log line: without it the entry is dropped.
  // Names and error texts come from outside: escaped, none can break the line or forge another.
  std::ignore = appendToFile(kErrorLog, fmt::format("{} {}\n", rfc3339Local(now), visible(text)));
}

void logErrorTo(const fs::path& path, std::string_view text) {
  std::ignore = appendToFile(path, fmt::format("{}\n", visible(text)));
}

Result<std::int64_t> exportConversation(Context& ctx, slack::Client& client, userCache& cache,
                                        const fs::path& folder, const convInfo& conv,
                                        const std::function<Result<History>()>& fetch) {
  if (!isSafePathComponent(conv.ID)) {
    return fail(unsafeIdError("conversation", conv.ID));
  }
  auto fetched = fetch();
  if (!fetched) {
    return fail(fetched.error());
  }
  const History& history = *fetched;
  TRY(makeDirs(folder));
  // A run killed while writing this conversation can have left temporaries behind; they
  // would stay for good beside the finished files.
  removeStaleTemporaries(folder);
  removeStaleTemporaries(folder / "files");
  DownloadOutcome downloads = downloadFiles(ctx, client, folder, history);
  // Once the context has ended every download fails at once; those are not failures of the
  // files, and a done marker now would keep them from ever being fetched again.
  if (ctx.cancelled()) {
    return fail(Context::error());
  }
  for (const auto& text : downloads.failures) {
    fmt::print("    file download failed: {} (logged; continuing)\n", visible(text));
    logError(fmt::format("{} ({}): file: {}", conv.Name, conv.ID, text));
  }

  std::string exportedAt = rfc3339Utc(std::chrono::system_clock::now());
  TRY(writeConvExport(folder / "messages.json", exportedAt, conv, history));
  TRY(writeTranscripts(ctx, folder, cache, history, conv, downloads.files));
  // Names looked up after the context ended fall back to user ids; transcripts written with
  // them must not be frozen by a done marker.
  if (ctx.cancelled()) {
    return fail(Context::error());
  }
  TRY(writeFileAtomic(folder / "_done.json", doneInfoJson(exportedAt, history, downloads)));

  fmt::print("    ok: {} messages, {} threads, {} files\n", history.messages.size(),
             history.threads.size(), downloads.files.size());
  return static_cast<std::int64_t>(history.messages.size());
}

Result<void> exportAll(Context& ctx, slack::Client& client) {
  TRY(makeDirs(kOutputRoot));
  userCache cache(client);
  cache.load(kUsersFile);

  fmt::print("listing conversations...\n");
  auto convs = fetchConversations(ctx, client);
  if (!convs) {
    return fail(convs.error());
  }
  for (auto& conv : *convs) {
    if (conv.Type == "dm") {
      conv.Name = cache.name(ctx, conv.Name);
    }
  }
  // A lookup cut short by an interrupt leaves the user id as the name; saved, it would stay
  // the name in every later run.
  if (ctx.cancelled()) {
    return fail(Context::error());
  }
  cache.save(kUsersFile);
  fmt::print("found {} conversations\n\n", convs->size());

  auto start = std::chrono::steady_clock::now();
  std::int64_t exported = 0;
  std::int64_t messages = 0;
  std::int64_t skipped = 0;
  std::int64_t failed = 0;
  const std::size_t total = convs->size();
  // What this run exports: an unsafe id is not looked up on disk at all (exportConversation
  // refuses it), any other conversation unless its done marker is there.
  std::vector<bool> due(total);
  for (std::size_t i = 0; i < total; ++i) {
    const convInfo& conv = (*convs)[i];
    due[i] =
        !isSafePathComponent(conv.ID) || !pathExists(kOutputRoot / dirName(conv) / "_done.json");
  }
  // The next conversation's history is fetched while this one's files are done.
  std::unique_ptr<slack::Client> fetcher = client.twin();
  std::unique_ptr<HistoryAhead> ahead;
  auto fetchAhead = [&](std::size_t from) {
    for (std::size_t j = from; j < total; ++j) {
      if (due[j] && isSafePathComponent((*convs)[j].ID)) {
        ahead = std::make_unique<HistoryAhead>(ctx, *fetcher, (*convs)[j].ID);
        return;
      }
    }
  };
  fetchAhead(0);

  for (std::size_t i = 0; i < total; ++i) {
    const convInfo& conv = (*convs)[i];
    fs::path folder = kOutputRoot / dirName(conv);
    if (!due[i]) {
      ++skipped;
      continue;
    }
    fmt::print("[{}/{}] {} {} ({})\n", i + 1, total, conv.Type, visible(conv.Name),
               visible(conv.ID));
    auto count = exportConversation(ctx, client, cache, folder, conv, [&] {
      auto fetched = ahead->get();
      fetchAhead(i + 1);
      return fetched;
    });
    if (count) {
      cache.save(kUsersFile);
      ++exported;
      messages += *count;
      continue;
    }
    if (ctx.cancelled()) {
      return fail(Context::error());
    }
    fmt::print("    FAILED: {} (logged; continuing)\n", visible(count.error().message()));
    logError(fmt::format("{} {} ({}): {}", conv.Type, conv.Name, conv.ID, count.error().message()));
    ++failed;
  }

  auto elapsed = roundToSeconds(std::chrono::steady_clock::now() - start);
  fmt::print("\ndone in {}: {} exported ({} messages), {} skipped (already done), {} failed\n",
             formatDuration(elapsed), exported, messages, skipped, failed);
  if (failed > 0) {
    fmt::print("failures are listed in {}; re-running will retry them\n", kErrorLog.string());
  }
  return {};
}

} // namespace qm
