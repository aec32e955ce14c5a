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
  std::size_t downloaded = 0;        // files downloaded by this call (the rest were there)
};

// Return the distinct files of `history` (by id; entries without an id are dropped): those of
// the top-level messages first, in message order, then those that only replies carry.
std::vector<slack::FileView> collectFiles(const History& history);

// Return the path of `file` relative to the conversation's folder: "files/<id>-<name>".
std::string relativeFileName(const slack::FileView& file);

// Download every attachment of `history` once into `folder`/files; never fails as a whole.
DownloadOutcome downloadFiles(Context& ctx, slack::Client& client,
                              const std::filesystem::path& folder, const History& history);

} // namespace qm
