#pragma once

#include <filesystem>

#include "conversations/attachments.hpp"
#include "conversations/directory.hpp"
#include "conversations/history.hpp"
#include "core/context.hpp"
#include "core/error.hpp"

namespace qm {

// Write messages.txt and then messages.html into `folder`, both from one walk over the
// history: each text, author and time is worked out once. Names are looked up as writing
// messages.txt alone would; each file is replaced whole, and messages.html is not written
// when messages.txt cannot be.
[[nodiscard]] Result<void> writeTranscripts(Context& ctx, const std::filesystem::path& folder,
                                            userCache& cache, const History& history,
                                            const convInfo& conv, const DownloadedFiles& files);

} // namespace qm
