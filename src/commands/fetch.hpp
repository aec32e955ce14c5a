#pragma once

#include <string>

#include "core/context.hpp"
#include "core/error.hpp"
#include "slack/client.hpp"

namespace qm {

// The `fetch` command: one conversation's history with its threads into <output root>/<id>/
// messages.json, and a look at its last ten messages. `conversation` is its id, or its name as
// `list` prints it.
[[nodiscard]] Result<void> fetchOne(Context& ctx, slack::Client& client,
                                    const std::string& conversation);

} // namespace qm
