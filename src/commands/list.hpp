#pragma once

#include "core/context.hpp"
#include "core/error.hpp"
#include "slack/client.hpp"

namespace qm {

// The `list` command: the person's DMs, group DMs and private channels, grouped by kind.
[[nodiscard]] Result<void> listConversations(Context& ctx, slack::Client& client);

} // namespace qm
