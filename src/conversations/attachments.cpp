#include "conversations/attachments.hpp"

#include <algorithm>
#include <set>

#include <fmt/core.h>

#include "core/files.hpp"
#include "core/quote.hpp"
#include "core/sanitize.hpp"

namespace qm {

namespace fs = std::filesystem;

namespace {

std::string lowerAscii(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  });
  return out;
}

bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

void collectFrom(const std::vector<slack::MessageRecord>& messages, std::set<std::string>& seen,
                 std::vector<slack::FileView>& out) {
  for (const auto& message : messages) {
    for (const auto& file : message.files) {
      if (!file.id.empty() && seen.insert(file.id).second) {
        out.push_back(file);
      }
    }
  }
}

} // namespace

Error unsafeIdError(std::string_view what, std::string_view id) {
  return Error(
      fmt::format("unsafe {} id {}: it cannot be used as a name on disk", what, quote(id)));
}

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

slack::HtmlAllowed htmlAllowedFor(const slack::FileView& file) {
  std::string mime = lowerAscii(file.mimetype);
  mime = mime.substr(0, mime.find(';'));
  while (!mime.empty() && mime.back() == ' ') {
    mime.pop_back();
  }
  std::string name = lowerAscii(file.name);
  if (mime == "text/html" || endsWith(name, ".html") || endsWith(name, ".htm")) {
    return slack::HtmlAllowed::yes;
  }
  return slack::HtmlAllowed::no;
}

Result<void> downloadOne(Context& ctx, slack::Client& client, const std::string& url,
                         const fs::path& path, slack::HtmlAllowed html) {
  // The body goes to a temporary name beside `path` and is renamed only when it is whole:
  // a file at `path` with a non-zero size counts as downloaded for good, so a failed or
  // killed transfer must never leave one there. The temporary removes itself on failure.
  auto tmp = TempFile::create(path);
  if (!tmp) {
    return fail(tmp.error());
  }
  TRY(client.download(ctx, url, tmp->fd(), html));
  return tmp->commit();
}

DownloadOutcome downloadFiles(Context& ctx, slack::Client& client, const fs::path& folder,
                              const History& history) {
  DownloadOutcome out;
  for (const auto& file : collectFiles(history)) {
    const std::string& url =
        file.urlPrivateDownload.empty() ? file.urlPrivate : file.urlPrivateDownload;
    if (url.empty() || file.isExternal) {
      continue;
    }
    if (!isSafePathComponent(file.id)) {
      out.failures.push_back(
          fmt::format("{} ({}): {}", file.name, file.id, unsafeIdError("file", file.id).message()));
      continue;
    }
    std::string relative = relativeFileName(file);
    fs::path full = folder / relative;
    if (auto size = fileSize(full); size && *size > 0) {
      out.files.emplace(file.id, relative);
      continue;
    }
    if (auto made = makeDirs(folder / "files"); !made) {
      out.failures.push_back(fmt::format("{}: {}", file.name, made.error().message()));
      continue;
    }
    if (auto got = downloadOne(ctx, client, url, full, htmlAllowedFor(file)); !got) {
      out.failures.push_back(fmt::format("{} ({}): {}", file.name, file.id, got.error().message()));
      continue;
    }
    out.files.emplace(file.id, relative);
  }
  return out;
}

} // namespace qm
