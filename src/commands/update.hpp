#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "commands/output.hpp"
#include "core/context.hpp"
#include "core/error.hpp"
#include "slack/client.hpp"

namespace qm {

// The `update` command: brings the output root up to date. A conversation without its done
// marker is exported as `export` would; one with it gets what changed on Slack since (new
// messages, edits, new replies, files that failed before), keeping what Slack has deleted.
// With `chosen` (ids or names, as `list` prints them), only those, in that order. `workspace` is
// auth.test's team, the name the site's index shows.
[[nodiscard]] Result<Outcome> updateAll(Context& ctx, slack::Client& client,
                                        const std::vector<std::string>& chosen,
                                        std::string_view workspace);

} // namespace qm
