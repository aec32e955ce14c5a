#pragma once

#include "commands/output.hpp"
#include "core/context.hpp"
#include "core/error.hpp"
#include "slack/client.hpp"

namespace qm {

// The `update` command: brings the output root up to date. A conversation without its done
// marker is exported as `export` would; one with it gets what changed on Slack since (new
// messages, edits, new replies, files that failed before), keeping what Slack has deleted.
[[nodiscard]] Result<Outcome> updateAll(Context& ctx, slack::Client& client);

} // namespace qm
