#pragma once

#include <filesystem>
#include <string>

#include "core/context.hpp"
#include "core/error.hpp"
#include "slack/client.hpp"
#include "slack/records.hpp"

namespace qm::slack {

// One authorised download of `url` to `path`; never leaves a partial file at `path` (a link
// there is replaced, not written through). `html` says whether the file itself may be an
// HTML page.
[[nodiscard]] Result<void> downloadOne(Context& ctx, Client& client, const std::string& url,
                                       const std::filesystem::path& path, HtmlAllowed html);

// Whether the file is itself an HTML page (by "mimetype" or by a .html/.htm name).
HtmlAllowed htmlAllowedFor(const FileView& file);

} // namespace qm::slack
