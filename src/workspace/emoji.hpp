#pragma once

#include <string>
#include <string_view>

#include "core/error.hpp"
#include "slack/records.hpp"

namespace qm {

// The file extension of an image at `url`: from the last "." of the URL's last path segment
// to its end, case kept; ".png" when there is none or the URL does not parse.
std::string imageExtension(std::string_view url);

// The content of emoji.json: the map with its names in byte order, null when the answer had
// no emoji member.
std::string emojiJson(const slack::EmojiMap& emoji);

} // namespace qm
