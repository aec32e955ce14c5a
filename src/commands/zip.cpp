#include "commands/zip.hpp"

#include <filesystem>
#include <vector>

#include <fmt/core.h>

#include "commands/output.hpp"
#include "conversations/directory.hpp"
#include "core/quote.hpp"
#include "core/retry.hpp"
#include "zip/slack_export.hpp"

namespace qm {

namespace fs = std::filesystem;

namespace {

// Ask Slack what the archive does not keep: the conversations as Slack lists them, the members
// of those in the zip and the people.
Result<zip::SlackSide> askSlack(Context& ctx, slack::Client& client, const std::string& you,
                                const std::vector<zip::ZipConversation>& conversations) {
  zip::SlackSide side;
  side.you = you;
  auto records = fetchConversationRecords(ctx, client);
  if (!records) {
    return fail(records.error());
  }
  for (auto& record : *records) {
    side.listed.emplace(record.id, std::move(record));
  }
  for (const auto& conv : conversations) {
    // A DM's members are you and the partner; a conversation Slack no longer lists has none.
    if (conv.folder.type == "dm" || side.listed.count(conv.folder.id) == 0) {
      continue;
    }
    auto members = fetchMembers(ctx, client, conv.folder.id);
    if (!members) {
      // Slack's own refusal for one conversation costs only its members list.
      if (members.error().kind() != ErrorKind::refused) {
        return fail(members.error());
      }
      fmt::print("  {}: {}; its members are the people who wrote in it\n", visible(conv.folder.dir),
                 visible(members.error().message()));
      continue;
    }
    side.members.emplace(conv.folder.id, std::move(*members));
  }
  auto users = withRetry(ctx, "users.list", [&] { return client.usersList(ctx); });
  if (!users) {
    return fail(users.error().wrap("users.list"));
  }
  side.users = std::move(*users);
  return side;
}

} // namespace

Result<Outcome> writeZip(Context& ctx, slack::Client& client, const std::string& you,
                         const std::string& file) {
  const fs::path& root = outputRoot();
  std::error_code ec;
  if (!fs::is_directory(root, ec)) {
    return fail(fmt::format("{} is not a folder: there is no archive to zip (run export first)",
                            visible(root.string())));
  }
  const fs::path path = file.empty() ? root / "slack-export.zip" : fs::path(file);

  // The messages come from the archive, each conversation read once here to find its days.
  auto folders = zip::archivedConversations(root);
  fmt::print("reading {} conversations in {}\n", folders.size(), visible(root.string()));
  std::vector<zip::ZipConversation> conversations;
  std::int64_t failed = 0;
  for (const auto& folder : folders) {
    if (ctx.cancelled()) {
      return fail(Context::error());
    }
    auto conv = zip::readForZip(root, folder);
    if (!conv) {
      ++failed;
      fmt::print("  FAILED {}: {} (left out of the zip)\n", visible(folder.dir),
                 visible(conv.error().message()));
      logError(fmt::format("zip: {} ({}): {}", folder.dir, folder.id, conv.error().message()));
      continue;
    }
    conversations.push_back(std::move(*conv));
  }

  auto side = askSlack(ctx, client, you, conversations);
  if (!side) {
    return fail(side.error());
  }

  fmt::print("writing {}...\n", visible(path.string()));
  auto counts = zip::writeSlackExport(ctx, root, path, conversations, *side);
  if (!counts) {
    return fail(counts.error());
  }
  fmt::print("\nwrote {}: {} private channels, {} group DMs, {} DMs; {} messages in {} day files; "
             "{} users\n",
             visible(path.string()), counts->privateChannels, counts->groupDms, counts->dms,
             counts->messages, counts->days, counts->users);
  if (failed > 0) {
    fmt::print("{} conversations could not be read and are not in the zip; they are listed in {}\n",
               failed, errorLog().string());
  }
  return outcomeOf(failed);
}

} // namespace qm
