/*
 * Pages through the saved items by cursor, gathers them all in memory and writes them to
 * stars.json at the end, holding the archive's lock throughout. A failed page ends the command
 * before the write, so an earlier stars.json is not replaced by a partial list.
 */
#include "commands/stars.hpp"

#include <filesystem>
#include <string>
#include <vector>

#include <fmt/core.h>

#include "commands/lock.hpp"
#include "commands/output.hpp"
#include "core/files.hpp"
#include "core/paging.hpp"
#include "core/retry.hpp"
#include "workspace/pins_stars.hpp"

namespace qm {

namespace fs = std::filesystem;

Result<void> exportStars(Context& ctx, slack::Client& client) {
  auto lock = ArchiveLock::take();
  if (!lock) {
    return fail(lock.error());
  }
  std::vector<slack::SavedItemRecord> items;
  std::string cursor;
  CursorTrail trail;
  // Pages go on while the service hands out a cursor, even after a page without items.
  for (;;) {
    auto page = withRetry(ctx, "stars.list", [&] { return client.starsList(ctx, cursor); });
    if (!page) {
      return fail(page.error().wrap("stars.list (does this token have the stars:read scope?)"));
    }
    for (auto& item : page->items) {
      items.push_back(std::move(item));
    }
    if (page->nextCursor.empty()) {
      break;
    }
    // The trail has to see the cursor before the move below takes it out of the page; its refusal
    // ends the loop with an error.
    if (auto fresh = trail.next(page->nextCursor); !fresh) {
      return fail(fresh.error().wrap("stars.list"));
    }
    cursor = std::move(page->nextCursor);
  }

  TRY(makeDirs(outputRoot()));
  fs::path path = outputRoot() / "stars.json";
  TRY(writeFileAtomic(path, starsJson(items)));
  fmt::print("stars: {} saved items -> {}\n", items.size(), path.string());
  return {};
}

} // namespace qm
