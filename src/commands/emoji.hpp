#pragma once

#include "commands/output.hpp"
#include "core/context.hpp"
#include "core/error.hpp"
#include "slack/client.hpp"

namespace qm {

// The `emoji` command: the custom emoji map into emoji.json and every image into emoji/; then,
// when the archive has its site, the site written again so that its pages show them.
[[nodiscard]] Result<Outcome> exportEmoji(Context& ctx, slack::Client& client);

} // namespace qm
