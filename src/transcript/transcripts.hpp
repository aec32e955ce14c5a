#pragma once

#include <filesystem>
#include <vector>

#include "core/error.hpp"
#include "slack/records.hpp"
#include "transcript/html.hpp"
#include "transcript/text.hpp"

namespace qm {

// Write messages.txt at `textPath` and then messages.html at `htmlPath`, both from one walk over
// the messages and their threads: each text, author and time is worked out once. Names are
// looked up as writing messages.txt alone would; each file is replaced whole, and messages.html
// is not written when messages.txt cannot be.
[[nodiscard]] Result<void>
writeTranscripts(const std::filesystem::path& textPath, const std::filesystem::path& htmlPath,
                 NameLookup& names, const std::vector<slack::MessageRecord>& messages,
                 const slack::ThreadMap& threads, const Heading& heading, const FileLinks& files);

// Write messages.txt.
[[nodiscard]] Result<void> writeText(const std::filesystem::path& path, NameLookup& names,
                                     const std::vector<slack::MessageRecord>& messages,
                                     const slack::ThreadMap& threads, const Heading& heading);

// Write messages.html.
[[nodiscard]] Result<void> writeHTML(const std::filesystem::path& path, NameLookup& names,
                                     const std::vector<slack::MessageRecord>& messages,
                                     const slack::ThreadMap& threads, const Heading& heading,
                                     const FileLinks& files);

} // namespace qm
