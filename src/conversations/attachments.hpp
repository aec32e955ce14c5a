#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "conversations/history.hpp"
#include "core/context.hpp"
#include "core/error.hpp"
#include "slack/client.hpp"

namespace qm {

// File id to the file's path relative to the conversation's folder ("files/<id>-<name>").
using DownloadedFiles = std::map<std::string, std::string>;

struct DownloadOutcome {
  DownloadedFiles files;
  std::vector<std::string> failures; // one text per failed file, in collected order
};

// Return the distinct files of `history` (by id; entries without an id are dropped): those of
// the top-level messages first, in message order, then those that only replies carry.
std::vector<slack::FileView> collectFiles(const History& history);

// Return the path of `file` relative to the conversation's folder: "files/<id>-<name>".
std::string relativeFileName(const slack::FileView& file);

// Download every attachment of `history` once into `folder`/files; never fails as a whole.
DownloadOutcome downloadFiles(Context& ctx, slack::Client& client,
                              const std::filesystem::path& folder, const History& history);

// One authorised download of `url` to `path`; never leaves a partial file at `path`.
// `html` says whether the file itself may be an HTML page.
[[nodiscard]] Result<void> downloadOne(Context& ctx, slack::Client& client, const std::string& url,
                                       const std::filesystem::path& path, slack::HtmlAllowed html);

// Whether the file is itself an HTML page (by "mimetype" or by a .html/.htm name).
slack::HtmlAllowed htmlAllowedFor(const slack::FileView& file);

// The error for an id from the service that cannot stand as one path component; `what`
// names the id ("file", "conversation").
Error unsafeIdError(std::string_view what, std::string_view id);

} // namespace qm
