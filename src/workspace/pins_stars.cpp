/*
 * Wraps records that already hold JSON text in arrays, compact first, then indents the whole in
 * one pass.
 */
#include <cstdint>
#include <string>
#include <vector>

#include <fmt/core.h>

#include "workspace/pins_stars.hpp"

#include "json/writer.hpp"

namespace qm {

std::string pinsJson(const std::vector<channelPins>& channels) {
  if (channels.empty()) {
    return "null";
  }
  json::Writer w;
  w.beginArray();
  // A channel with no Items still gets its entry, with an empty array; only an empty list of
  // channels gives null.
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
    // The record goes in as stored, since string() would turn it into a quoted string.
    w.raw(item.json);
  }
  w.endArray();
  return json::indent(w.text());
}

} // namespace qm
