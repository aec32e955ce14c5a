#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "conversations/attachments.hpp"
#include "conversations/directory.hpp"
#include "conversations/history.hpp"
#include "core/context.hpp"
#include "core/error.hpp"

namespace qm {

// Escape & ' < > " for HTML, in one pass.
std::string htmlEscape(std::string_view text);

// Write messages.html.
[[nodiscard]] Result<void> writeHTML(Context& ctx, const std::filesystem::path& path,
                                     userCache& cache, const History& history,
                                     const convInfo& conv, const DownloadedFiles& files);

} // namespace qm
