#pragma once

#include "core/context.hpp"
#include "core/error.hpp"
#include "slack/client.hpp"

namespace qm {

// The `stars` command: the person's saved items into stars.json.
[[nodiscard]] Result<void> exportStars(Context& ctx, slack::Client& client);

} // namespace qm
