#pragma once

#include "commands/output.hpp"
#include "core/context.hpp"
#include "core/error.hpp"
#include "slack/client.hpp"

namespace qm {

// The `pins` command: the pinned items of every private channel into pins.json.
[[nodiscard]] Result<Outcome> exportPins(Context& ctx, slack::Client& client);

} // namespace qm
