#include "commands/export.hpp"

#include <chrono>
#include <string>
#include <vector>

#include <fmt/core.h>

#include "commands/names.hpp"
#include "commands/output.hpp"
#include "commands/site.hpp"
#include "conversations/attachments.hpp"
#include "conversations/history.hpp"
#include "core/files.hpp"
#include "core/quote.hpp"
#include "core/sanitize.hpp"
#include "core/timefmt.hpp"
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

Result<std::vector<convInfo>> startExport(Context& ctx, slack::Client& client, userCache& cache) {
  TRY(makeDirs(outputRoot()));
  cache.load(usersFile());

  fmt::print("listing conversations...\n");
  auto convs = fetchConversations(ctx, client);
  if (!convs) {
    return fail(convs.error());
  }
  // A DM is named after the person at its other end.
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
  cache.save(usersFile());
  fmt::print("found {} conversations\n\n", convs->size());
  return convs;
}

ExportPlan planExport(const std::vector<convInfo>& convs) {
  ExportPlan plan;
  plan.due.resize(convs.size());
  for (std::size_t i = 0; i < convs.size(); ++i) {
    bool safe = isSafePathComponent(convs[i].ID);
    plan.due[i] = !safe || !pathExists(outputRoot() / dirName(convs[i]) / "_done.json");
    if (plan.due[i] && safe) {
      plan.histories.push_back(convs[i].ID);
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
    fmt::print("    file download failed: {} (logged; continuing)\n", visible(text));
    logError(fmt::format("{} ({}): file: {}", conv.Name, conv.ID, text));
  }
  return downloads;
}

void reportFailure(const convInfo& conv, const Error& error) {
  fmt::print("    FAILED: {} (logged; continuing)\n", visible(error.message()));
  logError(fmt::format("{} {} ({}): {}", conv.Type, conv.Name, conv.ID, error.message()));
}

Result<std::int64_t> exportConversation(Context& ctx, slack::Client& client, userCache& cache,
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
  TRY(writeFileAtomic(folder / "_done.json", doneInfoJson(exportedAt, history, downloads)));
  // The site's page, from the history in hand, with the names the transcripts just learnt.
  cache.save(usersFile());
  pages.add(folder, conv, history);

  fmt::print("    ok: {} messages, {} threads, {} files\n", history.messages.size(),
             history.threads.size(), downloads.files.size());
  return static_cast<std::int64_t>(history.messages.size());
}

Result<Outcome> exportAll(Context& ctx, slack::Client& client, std::string_view workspace) {
  userCache cache(client);
  auto convs = startExport(ctx, client, cache);
  if (!convs) {
    return fail(convs.error());
  }

  auto start = std::chrono::steady_clock::now();
  std::int64_t exported = 0;
  std::int64_t messages = 0;
  std::int64_t skipped = 0;
  std::int64_t failed = 0;
  const std::size_t total = convs->size();

  ExportPlan plan = planExport(*convs);
  HistoryLookahead histories(ctx, client, std::move(plan.histories));
  SitePages pages(*convs, workspace);

  for (std::size_t i = 0; i < total; ++i) {
    const convInfo& conv = (*convs)[i];
    if (!plan.due[i]) {
      ++skipped;
      continue;
    }
    fmt::print("[{}/{}] {} {} ({})\n", i + 1, total, conv.Type, visible(conv.Name),
               visible(conv.ID));
    auto count = exportConversation(ctx, client, cache, outputRoot() / dirName(conv), conv,
                                    histories, pages);
    if (count) {
      cache.save(usersFile());
      ++exported;
      messages += *count;
      continue;
    }
    if (ctx.cancelled()) {
      return fail(Context::error());
    }
    reportFailure(conv, count.error());
    ++failed;
  }

  // The site shows what the archive holds now, also after failures.
  pages.finish();

  auto elapsed = roundToSeconds(std::chrono::steady_clock::now() - start);
  fmt::print("\ndone in {}: {} exported ({} messages), {} skipped (already done), {} failed\n",
             formatDuration(elapsed), exported, messages, skipped, failed);
  if (failed > 0) {
    fmt::print("failures are listed in {}; re-running will retry them\n", errorLog().string());
  }
  return outcomeOf(failed);
}

} // namespace qm
