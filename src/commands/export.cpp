#include "commands/export.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <fmt/core.h>

#include "commands/lock.hpp"
#include "commands/names.hpp"
#include "commands/output.hpp"
#include "commands/run_status.hpp"
#include "commands/site.hpp"
#include "conversations/attachments.hpp"
#include "conversations/history.hpp"
#include "core/files.hpp"
#include "core/progress.hpp"
#include "core/quote.hpp"
#include "core/sanitize.hpp"
#include "core/timefmt.hpp"
#include "site/site.hpp"
#include "transcript/transcripts.hpp"
#include "json/writer.hpp"

namespace qm {

namespace fs = std::filesystem;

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

Result<Listing> startExport(Context& ctx, slack::Client& client, userCache& cache,
                            const std::vector<std::string>& chosen) {
  cache.load(usersFile());

  progress("listing conversations...\n");
  auto convs = fetchConversations(ctx, client);
  if (!convs) {
    return fail(convs.error());
  }
  // A DM is named after the person at its other end.
  std::vector<std::optional<Error>> unnamed(convs->size());
  for (std::size_t i = 0; i < convs->size(); ++i) {
    auto& conv = (*convs)[i];
    if (conv.Type == "dm") {
      std::string partner = conv.Name;
      conv.Name = cache.name(ctx, partner);
      unnamed[i] = cache.lookupFailure(partner);
    }
  }
  // A lookup cut short by an interrupt leaves the user id as the name; saved, it would stay
  // the name in every later run.
  if (ctx.cancelled()) {
    return fail(Context::error());
  }

  Listing listing;
  listing.found = convs->size();
  if (chosen.empty()) {
    listing.convs = std::move(*convs);
    listing.unnamed = std::move(unnamed);
  } else {
    auto picked = chooseConversations(*convs, chosen);
    if (!picked) {
      return fail(picked.error());
    }
    for (std::size_t i : *picked) {
      listing.convs.push_back((*convs)[i]);
      listing.unnamed.push_back(unnamed[i]);
    }
  }
  cache.save(usersFile());
  if (chosen.empty()) {
    progress("found {} conversations\n\n", listing.found);
  } else {
    progress("found {} conversations, {} chosen\n\n", listing.found, listing.convs.size());
  }
  return listing;
}

namespace {

// Give the folder `from` of the output root the name `to`, and drop the site's page of the old
// name (the index is made from the folders, and the new name gets its page).
[[nodiscard]] Result<void> renameFolder(const std::string& from, const std::string& to) {
  fs::path oldPath = outputRoot() / from;
  fs::path newPath = outputRoot() / to;
  if (::rename(oldPath.c_str(), newPath.c_str()) != 0) {
    return fail(pathError("rename", oldPath, errno));
  }
  site::removeConversationPage(outputRoot(), from);
  progress("renamed {} to {}\n", visible(oldPath.string()), visible(newPath.string()));
  return {};
}

} // namespace

ExportPlan planExport(const Listing& listing) {
  const auto& convs = listing.convs;
  ExportPlan plan;
  plan.folders.resize(convs.size());
  plan.due.resize(convs.size());
  plan.failures.resize(convs.size());
  FolderIndex index = FolderIndex::scan(outputRoot());
  for (std::size_t i = 0; i < convs.size(); ++i) {
    const convInfo& conv = convs[i];
    std::string name = dirName(conv);
    if (!isSafePathComponent(conv.ID)) {
      plan.folders[i] = outputRoot() / name;
      plan.due[i] = true;
      continue;
    }
    // A conversation is its id: a new name or archived state renames its folder, before
    // anything is written to it. Without its partner's name a DM keeps the folder it has.
    auto found = index.find(conv);
    if (found && *found != name) {
      if (listing.unnamed[i]) {
        name = *found;
      } else if (auto renamed = renameFolder(*found, name); !renamed) {
        plan.failures[i] = renamed.error();
        name = *found;
      }
    }
    plan.folders[i] = outputRoot() / name;
    // A folder that could not be renamed fails its conversation, also a finished one.
    plan.due[i] = plan.failures[i] || !pathExists(plan.folders[i] / "_done.json");
    if (plan.due[i] && !plan.failures[i] && listing.unnamed[i]) {
      plan.failures[i] = listing.unnamed[i];
    }
    if (plan.due[i] && !plan.failures[i]) {
      plan.histories.push_back(conv.ID);
    }
  }
  return plan;
}

Result<DownloadOutcome> downloadConversationFiles(Context& ctx, slack::Client& client,
                                                  const fs::path& folder, const convInfo& conv,
                                                  const History& history) {
  DownloadOutcome downloads = downloadFiles(ctx, client, folder, history);
  // Once the context has ended every download fails at once; those are not failures of the
  // files, and a done marker now would keep them from ever being fetched again.
  if (ctx.cancelled()) {
    return fail(Context::error());
  }
  for (const auto& text : downloads.failures) {
    progress("    file download failed: {} (logged; continuing)\n", visible(text));
    logError(fmt::format("{} ({}): file: {}", conv.Name, conv.ID, text));
  }
  return downloads;
}

void reportFailure(const convInfo& conv, const Error& error) {
  progress("    FAILED: {} (logged; continuing)\n", visible(error.message()));
  logError(fmt::format("{} {} ({}): {}", conv.Type, conv.Name, conv.ID, error.message()));
}

Result<Exported> exportConversation(Context& ctx, slack::Client& client, userCache& cache,
                                    const fs::path& folder, const convInfo& conv,
                                    HistoryLookahead& histories, SitePages& pages) {
  if (!isSafePathComponent(conv.ID)) {
    return fail(unsafeIdError("conversation", conv.ID));
  }
  auto fetched = histories.next(conv.ID);
  if (!fetched) {
    return fail(fetched.error());
  }
  const History& history = *fetched;
  TRY(makeDirs(folder));
  // A run killed while writing this conversation can have left temporaries behind; they
  // would stay for good beside the finished files.
  removeStaleTemporaries(folder);
  removeStaleTemporaries(folder / "files");

  auto fetchedFiles = downloadConversationFiles(ctx, client, folder, conv, history);
  if (!fetchedFiles) {
    return fail(fetchedFiles.error());
  }
  const DownloadOutcome& downloads = *fetchedFiles;

  std::string exportedAt = rfc3339Utc(std::chrono::system_clock::now());
  TRY(writeConvExport(folder / "messages.json", exportedAt, conv, history));
  CacheNames names(ctx, cache);
  TRY(writeTranscripts(folder / "messages.txt", folder / "messages.html", names, history.messages,
                       history.threads, {conv.Type, conv.Name, conv.ID}, downloads.files));
  // Names looked up after the context ended fall back to user ids; transcripts written with
  // them must not be frozen by a done marker.
  if (ctx.cancelled()) {
    return fail(Context::error());
  }
  // Nor those of a lookup that failed for a passing reason: the next run does them again.
  if (names.failure()) {
    return fail(*names.failure());
  }
  TRY(writeFileAtomic(folder / "_done.json", doneInfoJson(exportedAt, history, downloads)));
  // The site's page, from the history in hand, with the names the transcripts just learnt.
  cache.save(usersFile());
  pages.add(folder, conv, history);

  progress("    ok: {} messages, {} threads, {} files\n", history.messages.size(),
           history.threads.size(), downloads.files.size());
  return Exported{static_cast<std::int64_t>(history.messages.size()), downloads.failures.size()};
}

void printFailureHints(std::int64_t failedConversations, std::size_t failedFiles) {
  if (failedConversations > 0) {
    fmt::print("failures are listed in {}; re-running will retry them\n", errorLog().string());
  }
  // A finished conversation is skipped by `export`: only `update` tries its files again.
  if (failedFiles > 0) {
    fmt::print("{} files could not be downloaded (listed in {}); quillmoor update downloads them\n",
               failedFiles, errorLog().string());
  }
}

Result<Outcome> exportAll(Context& ctx, slack::Client& client,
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
  std::int64_t exported = 0;
  std::int64_t messages = 0;
  std::int64_t skipped = 0;
  std::int64_t failed = 0;
  std::size_t failedFiles = 0;
  const std::size_t total = convs.size();

  ExportPlan plan = planExport(*listing);
  auto due = static_cast<std::size_t>(std::count(plan.due.begin(), plan.due.end(), true));
  std::optional<RunStatus> status(std::in_place, ctx, total, due);
  HistoryLookahead histories(ctx, client, std::move(plan.histories));
  SitePages pages(convs, workspace);

  for (std::size_t i = 0; i < total; ++i) {
    const convInfo& conv = convs[i];
    if (!plan.due[i]) {
      ++skipped;
      status->done(false);
      continue;
    }
    progress("[{}/{}] {} {} ({})\n", i + 1, total, conv.Type, visible(conv.Name), visible(conv.ID));
    Result<Exported> result =
        plan.failures[i]
            ? Result<Exported>(fail(*plan.failures[i]))
            : exportConversation(ctx, client, cache, plan.folders[i], conv, histories, pages);
    status->done(true);
    if (result) {
      cache.save(usersFile());
      ++exported;
      messages += result->messages;
      failedFiles += result->failedFiles;
      continue;
    }
    if (ctx.cancelled()) {
      return fail(Context::error());
    }
    reportFailure(conv, result.error());
    ++failed;
  }

  // The site shows what the archive holds now, also after failures.
  pages.finish();
  status.reset();

  auto elapsed = roundToSeconds(std::chrono::steady_clock::now() - start);
  fmt::print("\ndone in {}: {} exported ({} messages), {} skipped (already done), {} failed\n",
             formatDuration(elapsed), exported, messages, skipped, failed);
  printFailureHints(failed, failedFiles);
  if (total > 0 && skipped == static_cast<std::int64_t>(total)) {
    fmt::print("every conversation was done already; quillmoor update brings in what is new\n");
  }
  return outcomeOf(failed + static_cast<std::int64_t>(failedFiles));
}

} // namespace qm
