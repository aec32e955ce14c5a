#pragma once

#include "core/context.hpp"
#include "core/error.hpp"
#include "slack/client.hpp"

namespace qm {

// The `pins` command: the pinned items of every private channel into pins.json.
[[nodiscard]] Result<void> exportPins(Context& ctx, slack::Client& client);

} // namespace qm
