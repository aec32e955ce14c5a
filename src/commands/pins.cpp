/*
 * Asks for the pins of one private channel after another, gathers them in memory and writes them
 * as a single pins.json at the end. A channel whose request fails is logged, counted and passed
 * over, while a failure to take the lock, list the conversations or write the file ends the
 * command.
 */
#include "commands/pins.hpp"

#include <cstdint>
#include <filesystem>
#include <vector>

#include <fmt/core.h>

#include "commands/lock.hpp"
#include "commands/output.hpp"
#include "conversations/directory.hpp"
#include "core/files.hpp"
#include "core/quote.hpp"
#include "core/retry.hpp"
#include "workspace/pins_stars.hpp"

namespace qm {

namespace fs = std::filesystem;

Result<Outcome> exportPins(Context& ctx, slack::Client& client) {
  // Held until the function returns, so pins.json is written under the lock.
  auto lock = ArchiveLock::take();
  if (!lock) {
    return fail(lock.error());
  }
  auto conversations = fetchConversations(ctx, client);
  if (!conversations) {
    return fail(conversations.error());
  }

  std::vector<channelPins> pinned;
  std::int64_t tried = 0;
  std::int64_t failed = 0;
  // The context is not looked at here: after an interrupt each remaining call fails at once
  // and is reported like any failure, and what was gathered is still written.
  for (const auto& conv : *conversations) {
    if (conv.Type != "private-channel") {
      continue;
    }
    ++tried;
    auto items = withRetry(ctx, "pins.list", [&] { return client.pinsList(ctx, conv.ID); });
    if (!items) {
      const auto& why = items.error().message();
      fmt::print("  {} ({}): pins.list failed: {} (continuing)\n", visible(conv.Name),
                 visible(conv.ID), visible(why));
      // The name goes in unescaped because logError escapes the whole entry itself; the print
      // above has to call visible().
      logError(fmt::format("pins {} ({}): {}", conv.Name, conv.ID, why));
      ++failed;
      continue;
    }
    if (items->empty()) {
      continue;
    }
    fmt::print("  {}: {} pinned items\n", visible(conv.Name), items->size());
    pinned.push_back(channelPins{conv.ID, conv.Name, std::move(*items)});
  }

  TRY(makeDirs(outputRoot()));
  fs::path path = outputRoot() / "pins.json";
  // Written even when nothing is pinned; a channel that failed is absent from it.
  TRY(writeFileAtomic(path, pinsJson(pinned)));
  // `tried` counts failed channels too: with five channels, one failed and two with pins, this
  // prints "2 of 5".
  fmt::print("pins: {} of {} private channels have pins -> {}\n", pinned.size(), tried,
             path.string());
  return outcomeOf(failed);
}

} // namespace qm
