#include <cstdint>
#include <string>
#include <vector>

#include <fmt/core.h>

#include "conversations/directory.hpp"
#include "conversations/exporter.hpp"
#include "core/files.hpp"
#include "core/paging.hpp"
#include "core/quote.hpp"
#include "core/retry.hpp"
#include "workspace/commands.hpp"
#include "json/writer.hpp"

namespace qm {

namespace fs = std::filesystem;

namespace {

// The pins of one channel, as pins.json holds them.
struct channelPins {
  std::string ChannelID;
  std::string ChannelName;
  std::vector<slack::PinnedItemRecord> Items;
};

std::string pinsJson(const std::vector<channelPins>& channels) {
  if (channels.empty()) {
    return "null";
  }
  json::Writer w;
  w.beginArray();
  for (const auto& channel : channels) {
    w.beginObject();
    w.key("channel_id").string(channel.ChannelID);
    w.key("channel_name").string(channel.ChannelName);
    w.key("items").beginArray();
    for (const auto& item : channel.Items) {
      w.raw(item.json);
    }
    w.endArray();
    w.endObject();
  }
  w.endArray();
  return json::indent(w.text());
}

std::string starsJson(const std::vector<slack::SavedItemRecord>& items) {
  if (items.empty()) {
    return "null";
  }
  json::Writer w;
  w.beginArray();
  for (const auto& item : items) {
    w.raw(item.json);
  }
  w.endArray();
  return json::indent(w.text());
}

} // namespace

Result<void> exportPins(Context& ctx, slack::Client& client) {
  auto conversations = fetchConversations(ctx, client);
  if (!conversations) {
    return fail(conversations.error());
  }

  std::vector<channelPins> pinned;
  std::int64_t tried = 0;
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
      logError(fmt::format("pins {} ({}): {}", conv.Name, conv.ID, why));
      continue;
    }
    if (items->empty()) {
      continue;
    }
    fmt::print("  {}: {} pinned items\n", visible(conv.Name), items->size());
    pinned.push_back(channelPins{conv.ID, conv.Name, std::move(*items)});
  }

  TRY(makeDirs(kOutputRoot));
  fs::path path = kOutputRoot / "pins.json";
  TRY(writeFileAtomic(path, pinsJson(pinned)));
  fmt::print("pins: {} of {} private channels have pins -> {}\n", pinned.size(), tried,
             path.string());
  return {};
}

Result<void> exportStars(Context& ctx, slack::Client& client) {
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
    if (auto fresh = trail.next(page->nextCursor); !fresh) {
      return fail(fresh.error().wrap("stars.list"));
    }
    cursor = std::move(page->nextCursor);
  }

  TRY(makeDirs(kOutputRoot));
  fs::path path = kOutputRoot / "stars.json";
  TRY(writeFileAtomic(path, starsJson(items)));
  fmt::print("stars: {} saved items -> {}\n", items.size(), path.string());
  return {};
}

} // namespace qm
