#pragma once

#include "slack/records_codec.hpp"

// Block Kit: the "blocks" of messages and attachments.

namespace qm::slack::blocks {

// One element of a "blocks" list: a block record chosen by its "type", or the block as it
// arrived when no record has that type.
extern const codec::Field kBlockItem;

// The "blocks" key of a message or attachment: {} and [] mean no block; written null when
// there is none.
constexpr codec::Field blockList(std::string_view key) {
  return codec::list(key, kBlockItem, codec::Rule::always,
                     codec::kBraceIsEmpty | codec::kNoneIsNull);
}

} // namespace qm::slack::blocks
