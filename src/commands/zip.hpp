#pragma once

#include <string>

#include "commands/output.hpp"
#include "core/context.hpp"
#include "core/error.hpp"
#include "slack/client.hpp"

namespace qm {

// The `zip` command: the archive as a zip in the layout of Slack's workspace export, at `file`,
// or slack-export.zip in the archive folder when `file` is empty. `you` is your user id (from
// auth.test). The messages come from the archive on disk; Slack is asked only for the
// conversations, their members and the people. A conversation whose messages.json cannot be
// read is reported and left out (Outcome::withFailures).
[[nodiscard]] Result<Outcome> writeZip(Context& ctx, slack::Client& client, const std::string& you,
                                       const std::string& file);

} // namespace qm
