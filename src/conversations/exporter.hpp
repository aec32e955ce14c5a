#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

#include "conversations/directory.hpp"
#include "conversations/history.hpp"
#include "core/context.hpp"
#include "core/error.hpp"
#include "slack/client.hpp"

namespace qm {

// The `export` command.
[[nodiscard]] Result<void> exportAll(Context& ctx, slack::Client& client);

// Export one conversation into `folder`; return its number of top-level messages. Its history
// comes from `fetch` (asked once, after the id is found safe).
[[nodiscard]] Result<std::int64_t>
exportConversation(Context& ctx, slack::Client& client, userCache& cache,
                   const std::filesystem::path& folder, const convInfo& conv,
                   const std::function<Result<History>()>& fetch);

// Append "<local RFC 3339 time> <text>" to errors.log in the output root (not created here).
void logError(std::string_view text);

// Append "<text>\n" to the log file at `path`; failures are ignored.
void logErrorTo(const std::filesystem::path& path, std::string_view text);

} // namespace qm
