#pragma once

#include <string>

#include "commands/output.hpp"
#include "core/context.hpp"
#include "core/error.hpp"
#include "slack/client.hpp"

namespace qm {

// The `getfiles` command: every file that the unzipped admin export at `root` references,
// downloaded into root/__files.
[[nodiscard]] Result<Outcome> getExportFiles(Context& ctx, slack::Client& client,
                                             const std::string& root);

} // namespace qm
