/*
 * Brings a conversation's attachments to disk: the distinct files are collected from its history,
 * each gets a path made of its id and name, and those not yet there are downloaded. A problem with
 * one file becomes a text in the outcome and the loop goes on, so a later call tries again what is
 * still absent.
 */
#include "conversations/attachments.hpp"

#include <algorithm>
#include <set>

#include <fmt/core.h>

#include "core/files.hpp"
#include "core/quote.hpp"
#include "core/sanitize.hpp"
#include "slack/download.hpp"

namespace qm {

namespace fs = std::filesystem;

namespace {

void collectFrom(const std::vector<slack::MessageRecord>& messages, std::set<std::string>& seen,
                 std::vector<slack::FileView>& out) {
  for (const auto& message : messages) {
    slack::forEachFile(message, [&](const slack::FileView& file) {
      // The set is shared by the calls for one history, so the first record met with an id wins.
      if (!file.id.empty() && seen.insert(file.id).second) {
        out.push_back(file);
      }
    });
  }
}

} // namespace

std::vector<slack::FileView> collectFiles(const History& history) {
  std::set<std::string> seen;
  std::vector<slack::FileView> out;
  // Top-level messages first: a file shared in the channel and again in a thread is
  // collected with its top-level record.
  collectFrom(history.messages, seen, out);
  for (const auto& [parentTs, replies] : history.threads) {
    collectFrom(replies, seen, out);
  }
  return out;
}

std::string relativeFileName(const slack::FileView& file) {
  return (fs::path("files") / (file.id + "-" + sanitize(file.name))).string();
}

DownloadOutcome downloadFiles(Context& ctx, slack::Client& client, const fs::path& folder,
                              const History& history) {
  DownloadOutcome out;
  for (const auto& file : collectFiles(history)) {
    const std::string& url =
        file.urlPrivateDownload.empty() ? file.urlPrivate : file.urlPrivateDownload;
    // Such files appear neither among the files nor among the failures.
    if (url.empty() || file.isExternal) {
      continue;
    }
    // The id enters the path as it is, while the name goes through sanitize, so it is checked
    // before any path is built.
    if (!isSafePathComponent(file.id)) {
      out.failures.push_back(
          fmt::format("{} ({}): {}", file.name, file.id, unsafeIdError("file", file.id).message()));
      continue;
    }
    std::string relative = relativeFileName(file);
    fs::path full = folder / relative;
    // An empty file on disk counts as absent and is fetched again.
    if (auto size = fileSize(full); size && *size > 0) {
      out.files.emplace(file.id, relative);
      continue;
    }
    if (auto made = makeDirs(folder / "files"); !made) {
      out.failures.push_back(fmt::format("{}: {}", file.name, made.error().message()));
      continue;
    }
    if (auto got = slack::downloadOne(ctx, client, url, full, slack::htmlAllowedFor(file)); !got) {
      out.failures.push_back(fmt::format("{} ({}): {}", file.name, file.id, got.error().message()));
      continue;
    }
    ++out.downloaded;
    out.files.emplace(file.id, relative);
  }
  return out;
}

} // namespace qm
