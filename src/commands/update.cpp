#include "commands/update.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/core.h>

#include "commands/export.hpp"
#include "commands/lock.hpp"
#include "commands/names.hpp"
#include "commands/output.hpp"
#include "commands/run_status.hpp"
#include "commands/site.hpp"
#include "conversations/attachments.hpp"
#include "conversations/lookahead.hpp"
#include "conversations/merge.hpp"
#include "core/files.hpp"
#include "core/progress.hpp"
#include "core/quote.hpp"
#include "core/sanitize.hpp"
#include "core/timefmt.hpp"
#include "transcript/transcripts.hpp"

namespace qm {

namespace fs = std::filesystem;

namespace {

// The files of a conversation that an update replaces together, each first written whole
// beside it with this suffix, and the marker that says all of them are written.
constexpr std::array<std::string_view, 4> kReplaced = {"messages.json", "messages.txt",
                                                       "messages.html", "_done.json"};
constexpr std::string_view kNewSuffix = ".new";
constexpr std::string_view kCommitMarker = "_update.json";

fs::path newPath(const fs::path& folder, std::string_view name) {
  return folder / (std::string(name) + std::string(kNewSuffix));
}

// Finish what an update cut short in `folder`: with the marker, every new file is whole and is
// put in place; without it, the new files are dropped. Either way the folder is then what one
// update made of it, never a mix of two.
Result<void> finishCommit(const fs::path& folder) {
  bool committed = pathExists(folder / kCommitMarker);
  for (std::string_view name : kReplaced) {
    fs::path fresh = newPath(folder, name);
    if (!pathExists(fresh)) {
      continue;
    }
    if (committed) {
      if (::rename(fresh.c_str(), (folder / name).c_str()) != 0) {
        return fail(pathError("rename", fresh, errno));
      }
    } else {
      ::unlink(fresh.c_str());
    }
  }
  if (committed && ::unlink((folder / kCommitMarker).c_str()) != 0) {
    return fail(pathError("remove", folder / kCommitMarker, errno));
  }
  return {};
}

struct Totals {
  std::int64_t upToDate = 0;
  std::int64_t updated = 0;
  std::int64_t exported = 0;
  std::int64_t exportedMessages = 0;
  std::int64_t failed = 0;
  std::size_t failedFiles = 0;
  std::size_t newMessages = 0;
  std::size_t changedThreads = 0;
  std::size_t newFiles = 0;
};

// Bring the finished conversation in `folder` up to date. Its files are replaced together or
// not at all; when nothing changed, nothing in the folder is written.
Result<void> updateConversation(Context& ctx, slack::Client& client, userCache& cache,
                                const fs::path& folder, const convInfo& conv, Totals& totals,
                                SitePages& pages) {
  TRY(finishCommit(folder));
  removeStaleTemporaries(folder);
  removeStaleTemporaries(folder / "files");

  auto text = readFile(folder / "messages.json");
  if (!text) {
    return fail(text.error());
  }
  auto archived = slack::decodeArchivedHistory(*text);
  if (!archived) {
    return fail(archived.error().wrap((folder / "messages.json").string()));
  }
  text->clear();
  text->shrink_to_fit();

  UpdateCounts counts;
  auto updated = updateHistory(
      ctx, client, conv.ID, {std::move(archived->messages), std::move(archived->threads)}, counts);
  if (!updated) {
    return fail(updated.error());
  }
  const History& history = *updated;
  // Files of new and changed messages, and those that failed before: whatever is not on disk.
  auto fetchedFiles = downloadConversationFiles(ctx, client, folder, conv, history);
  if (!fetchedFiles) {
    return fail(fetchedFiles.error());
  }
  const DownloadOutcome& downloads = *fetchedFiles;
  totals.failedFiles += downloads.failures.size();
  // A new name or archived state is a change too: the files name the conversation.
  bool renamed = archived->type != conv.Type || archived->name != conv.Name;
  if (!counts.any() && downloads.downloaded == 0 && !renamed) {
    progress("    up to date\n");
    ++totals.upToDate;
    return {};
  }

  // Everything is written whole beside the old files first; the marker then makes it count.
  std::string exportedAt = rfc3339Utc(std::chrono::system_clock::now());
  TRY(writeConvExport(newPath(folder, "messages.json"), exportedAt, conv, history));
  CacheNames names(ctx, cache);
  TRY(writeTranscripts(newPath(folder, "messages.txt"), newPath(folder, "messages.html"), names,
                       history.messages, history.threads, {conv.Type, conv.Name, conv.ID},
                       downloads.files));
  TRY(writeFileAtomic(newPath(folder, "_done.json"), doneInfoJson(exportedAt, history, downloads)));
  // Names looked up after an interrupt, or whose lookup failed for a passing reason, fall back
  // to user ids: not worth keeping.
  if (ctx.cancelled()) {
    return fail(Context::error());
  }
  if (names.failure()) {
    return fail(*names.failure());
  }
  TRY(writeFileAtomic(folder / kCommitMarker, "{}"));
  TRY(finishCommit(folder));
  // The site's page, from the history in hand, with the names the transcripts just learnt.
  cache.save(usersFile());
  pages.add(folder, conv, history);

  progress("    updated: {} new messages, {} changed messages, {} changed threads, {} new files\n",
           counts.newMessages, counts.changedMessages, counts.changedThreads, downloads.downloaded);
  ++totals.updated;
  totals.newMessages += counts.newMessages;
  totals.changedThreads += counts.changedThreads;
  totals.newFiles += downloads.downloaded;
  return {};
}

} // namespace

Result<Outcome> updateAll(Context& ctx, slack::Client& client,
                          const std::vector<std::string>& chosen, std::string_view workspace) {
  auto lock = ArchiveLock::take();
  if (!lock) {
    return fail(lock.error());
  }
  userCache cache(client);
  auto listing = startExport(ctx, client, cache, chosen);
  if (!listing) {
    return fail(listing.error());
  }
  const auto& convs = listing->convs;

  auto start = std::chrono::steady_clock::now();
  Totals totals;
  const std::size_t total = convs.size();

  // Conversations without a done marker are exported as `export` does, their histories fetched
  // one ahead; the others are brought up to date one after the other.
  ExportPlan plan = planExport(*listing);
  std::optional<RunStatus> status(std::in_place, ctx, total, total);
  HistoryLookahead histories(ctx, client, std::move(plan.histories));
  SitePages pages(convs, workspace);

  for (std::size_t i = 0; i < total; ++i) {
    const convInfo& conv = convs[i];
    const fs::path& folder = plan.folders[i];
    progress("[{}/{}] {} {} ({})\n", i + 1, total, conv.Type, visible(conv.Name), visible(conv.ID));
    Result<void> result;
    if (plan.failures[i]) {
      result = fail(*plan.failures[i]);
    } else if (!plan.due[i]) {
      // Without its partner's name a DM's files would show the partner's id: left as it is.
      if (listing->unnamed[i]) {
        result = fail(*listing->unnamed[i]);
      } else {
        result = updateConversation(ctx, client, cache, folder, conv, totals, pages);
      }
    } else {
      auto exported = exportConversation(ctx, client, cache, folder, conv, histories, pages);
      if (exported) {
        ++totals.exported;
        totals.exportedMessages += exported->messages;
        totals.failedFiles += exported->failedFiles;
      } else {
        result = fail(exported.error());
      }
    }
    status->done(true);
    if (result) {
      cache.save(usersFile());
      continue;
    }
    if (ctx.cancelled()) {
      return fail(Context::error());
    }
    reportFailure(conv, result.error());
    ++totals.failed;
  }

  // The site shows what the archive holds now, also after failures: the pages of what changed,
  // the index and the search data.
  pages.finish();
  status.reset();

  auto elapsed = roundToSeconds(std::chrono::steady_clock::now() - start);
  fmt::print("\nupdated in {}: {} up to date, {} updated ({} new messages, {} changed threads, {} "
             "new files), {} exported ({} messages), {} failed\n",
             formatDuration(elapsed), totals.upToDate, totals.updated, totals.newMessages,
             totals.changedThreads, totals.newFiles, totals.exported, totals.exportedMessages,
             totals.failed);
  printFailureHints(totals.failed, totals.failedFiles);
  printSiteWritten();
  return outcomeOf(totals.failed + static_cast<std::int64_t>(totals.failedFiles));
}

} // namespace qm
