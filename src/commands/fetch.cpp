#include "commands/fetch.hpp"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string_view>

#include <fmt/core.h>

#include "commands/lock.hpp"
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

namespace {

// Whether `text` reads as a conversation id (C, D or G and capitals and digits, as Slack makes
// them): taken as it is, without listing the conversations to look for a name.
bool looksLikeId(std::string_view text) {
  if (text.size() < 2 || (text[0] != 'C' && text[0] != 'D' && text[0] != 'G')) {
    return false;
  }
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
}

// The id of the conversation that `conversation` names: itself when it reads as an id, else
// the one with that id or name in the list of conversations.
[[nodiscard]] Result<std::string> conversationId(Context& ctx, slack::Client& client,
                                                 const std::string& conversation) {
  if (looksLikeId(conversation)) {
    return conversation;
  }
  auto convs = fetchConversations(ctx, client);
  if (!convs) {
    return fail(convs.error());
  }
  userCache cache(client);
  for (auto& conv : *convs) {
    if (conv.Type == "dm" && conv.ID != conversation) {
      conv.Name = cache.name(ctx, conv.Name);
    }
  }
  auto chosen = chooseConversations(*convs, {conversation});
  if (chosen) {
    return (*convs)[chosen->front()].ID;
  }
  // What names no conversation and could not be an id either is refused as such below.
  if (!isSafePathComponent(conversation)) {
    return conversation;
  }
  return fail(chosen.error());
}

} // namespace

Result<void> fetchOne(Context& ctx, slack::Client& client, const std::string& conversation) {
  auto lock = ArchiveLock::take();
  if (!lock) {
    return fail(lock.error());
  }
  auto found = conversationId(ctx, client, conversation);
  if (!found) {
    return fail(found.error());
  }
  const std::string& id = *found;
  // The folder is named after the id; refuse one that would name another place before asking
  // Slack for its history or creating a folder.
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
