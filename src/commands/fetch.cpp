#include "commands/fetch.hpp"

#include <chrono>
#include <filesystem>

#include <fmt/core.h>

#include "commands/names.hpp"
#include "commands/output.hpp"
#include "conversations/history.hpp"
#include "core/files.hpp"
#include "core/quote.hpp"
#include "core/sanitize.hpp"
#include "core/timefmt.hpp"
#include "transcript/text.hpp"

namespace qm {

namespace {

// How many of the newest messages `fetch` shows.
constexpr std::size_t kShownMessages = 10;

} // namespace

Result<void> fetchOne(Context& ctx, slack::Client& client, const std::string& id) {
  // The folder is named after the id as typed; refuse one that would name another place
  // before asking Slack anything or creating a folder.
  if (!isSafePathComponent(id)) {
    return fail(fmt::format("conversation id {} is not a safe folder name", quote(id)));
  }

  auto repliesClient = client.twin();
  auto history = fetchHistory(ctx, client, *repliesClient, id);
  if (!history) {
    return fail(std::move(history.error()));
  }
  std::string exportedAt = rfc3339Utc(std::chrono::system_clock::now());
  convInfo conv{id, "", ""};

  std::filesystem::path folder = outputRoot() / id;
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
  CacheNames names(ctx, cache);
  fmt::print("--- last 10 messages (chronological) ---\n");
  const auto& messages = history->messages;
  std::size_t first = messages.size() > kShownMessages ? messages.size() - kShownMessages : 0;
  for (std::size_t i = first; i < messages.size(); ++i) {
    const auto& message = messages[i];
    fmt::print("{}\n", visibleLines(renderMessage(names, "", message)));
    if (message.threadTs.empty() || message.threadTs != message.ts) {
      continue;
    }
    auto thread = history->threads.find(message.ts);
    if (thread == history->threads.end()) {
      continue;
    }
    for (const auto& reply : thread->second) {
      fmt::print("{}\n", visibleLines(renderMessage(names, kReplyPrefix, reply)));
    }
  }
  return {};
}

} // namespace qm
