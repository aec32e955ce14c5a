#pragma once

#include "core/context.hpp"
#include "core/error.hpp"
#include "slack/client.hpp"

namespace qm {

// The `users` command: the user directory into workspace-users.json and .csv.
[[nodiscard]] Result<void> exportUsers(Context& ctx, slack::Client& client);

} // namespace qm
