#pragma once

#include <string>

#include "core/context.hpp"
#include "core/error.hpp"
#include "slack/client.hpp"

namespace qm {

// The `users` command: workspace-users.json and workspace-users.csv.
[[nodiscard]] Result<void> exportUsers(Context& ctx, slack::Client& client);
// The `emoji` command: emoji.json and the images in emoji/.
[[nodiscard]] Result<void> exportEmoji(Context& ctx, slack::Client& client);
// The `pins` command: pins.json.
[[nodiscard]] Result<void> exportPins(Context& ctx, slack::Client& client);
// The `stars` command: stars.json.
[[nodiscard]] Result<void> exportStars(Context& ctx, slack::Client& client);
// The `getfiles` command: the files of an unzipped admin export at `root`, into root/__files.
[[nodiscard]] Result<void> getExportFiles(Context& ctx, slack::Client& client,
                                          const std::string& root);

} // namespace qm
