#include "commands/emoji.hpp"

#include <cstdint>
#include <filesystem>

#include <fmt/core.h>

#include "commands/lock.hpp"
#include "commands/output.hpp"
#include "commands/site.hpp"
#include "core/files.hpp"
#include "core/quote.hpp"
#include "core/retry.hpp"
#include "core/sanitize.hpp"
#include "workspace/emoji.hpp"

namespace qm {

namespace fs = std::filesystem;

Result<Outcome> exportEmoji(Context& ctx, slack::Client& client) {
  auto lock = ArchiveLock::take();
  if (!lock) {
    return fail(lock.error());
  }
  auto emoji = withRetry(ctx, "emoji.list", [&] { return client.emojiList(ctx); });
  if (!emoji) {
    return fail(emoji.error().wrap("emoji.list (does this token have the emoji:read scope?)"));
  }

  fs::path dir = outputRoot() / "emoji";
  fs::path mapPath = outputRoot() / "emoji.json";
  TRY(makeDirs(dir));
  // What a run killed in the middle of a download left behind.
  removeStaleTemporaries(dir);
  TRY(writeFileAtomic(mapPath, emojiJson(*emoji)));

  slack::HttpDownloader downloader;
  std::int64_t downloaded = 0;
  std::int64_t aliases = 0;
  std::int64_t present = 0;
  std::int64_t failed = 0;
  std::size_t total = *emoji ? (*emoji)->size() : 0;

  if (*emoji) {
    for (const auto& [name, value] : **emoji) {
      if (ctx.cancelled()) {
        return fail(Context::error());
      }
      if (value.starts_with("alias:")) {
        ++aliases;
        continue;
      }
      // The name is sanitized, so the file stays in the folder whatever the name; the
      // extension comes from a decoded path segment and so holds no '/'.
      fs::path destination = dir / (sanitize(name) + imageExtension(value));
      auto size = fileSize(destination);
      if (size && *size > 0) {
        ++present;
        continue;
      }
      Result<void> result = downloader.get(ctx, value, destination);
      if (result) {
        ++downloaded;
      } else {
        fmt::print("  FAILED {}: {}\n", visible(name), visible(result.error().message()));
        ++failed;
      }
    }
  }

  fmt::print("emoji: {} downloaded, {} aliases, {} already present, {} failed (of {} total)\n",
             downloaded, aliases, present, failed, total);
  fmt::print("saved under {} (map in {})\n", dir.string(), mapPath.string());
  Outcome outcome = outcomeOf(failed);
  // Pages show a custom emoji only when its image is saved: a site written before this run is
  // written again, as `site` would.
  if (pathExists(outputRoot() / "index.html")) {
    if (ctx.cancelled()) {
      return fail(Context::error());
    }
    // This run holds the archive's lock already.
    auto site = rebuildSite();
    if (!site) {
      return fail(site.error());
    }
    if (*site == Outcome::withFailures) {
      outcome = Outcome::withFailures;
    }
  }
  return outcome;
}

} // namespace qm
