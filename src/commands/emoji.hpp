#pragma once

#include "core/context.hpp"
#include "core/error.hpp"
#include "slack/client.hpp"

namespace qm {

// The `emoji` command: the custom emoji map into emoji.json and every image into emoji/.
[[nodiscard]] Result<void> exportEmoji(Context& ctx, slack::Client& client);

} // namespace qm
