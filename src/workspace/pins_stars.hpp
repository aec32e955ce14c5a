#pragma once

#include <string>
#include <vector>

#include "slack/records.hpp"

namespace qm {

// The pins of one channel, as pins.json holds them.
struct channelPins {
  std::string ChannelID;
  std::string ChannelName;
  std::vector<slack::PinnedItemRecord> Items;
};

// The content of pins.json: each channel with its items, indented; null when none has pins.
std::string pinsJson(const std::vector<channelPins>& channels);

// The content of stars.json: the saved items, indented; null when there are none.
std::string starsJson(const std::vector<slack::SavedItemRecord>& items);

} // namespace qm
