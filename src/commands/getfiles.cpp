#include "commands/getfiles.hpp"

#include <cstdint>
#include <sys/stat.h>

#include <fmt/core.h>

#include "commands/output.hpp"
#include "core/files.hpp"
#include "core/quote.hpp"
#include "core/sanitize.hpp"
#include "slack/download.hpp"
#include "workspace/admin_files.hpp"

namespace qm {

namespace {

// Why a reference cannot be fetched at all: nothing to fetch, or not Slack's to give.
bool unavailable(const slack::FileView& ref, const std::string& url) {
  return url.empty() || ref.isExternal || ref.mode == "tombstone" || ref.mode == "hidden_by_limit";
}

} // namespace

Result<Outcome> getExportFiles(Context& ctx, slack::Client& client, const std::string& root) {
  auto scan = scanExport(ctx, root);
  if (!scan) {
    return fail(scan.error());
  }
  const auto& refs = scan->refs;
  fmt::print("scanned {} message files, found {} unique file references\n", scan->scanned,
             refs.size());

  std::string filesDir = joinPath(root, "__files");
  std::string logPath = joinPath(filesDir, "errors.log");
  // The export came from elsewhere: a __files that is a link (or anything but a folder) would
  // put the downloads and the log wherever it points.
  struct stat st {};
  if (::lstat(filesDir.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
    return fail(fmt::format("{} is not a plain folder (a link or a file); refusing to write "
                            "through it",
                            visible(filesDir)));
  }
  TRY(makeDirs(filesDir));
  // What a run killed in the middle of a download left behind.
  removeStaleTemporaries(filesDir);

  std::int64_t downloaded = 0;
  std::int64_t present = 0;
  std::int64_t unavailableCount = 0;
  std::int64_t failed = 0;
  const std::size_t total = refs.size();
  std::size_t n = 0;
  for (const auto& [id, ref] : refs) {
    ++n;
    if (ctx.cancelled()) {
      return fail(Context::error());
    }
    const std::string& url =
        ref.urlPrivateDownload.empty() ? ref.urlPrivate : ref.urlPrivateDownload;
    if (unavailable(ref, url)) {
      ++unavailableCount;
      continue;
    }

    // Names, ids and error texts come from the export and its servers: escaped, none can
    // break a line of the log or drive the terminal.
    auto reportFailure = [&](const Error& error) {
      std::string text =
          fmt::format("{} ({}): {}", visible(ref.name), visible(id), visible(error.message()));
      fmt::print("  [{}/{}] FAILED {}\n", n, total, text);
      logErrorTo(logPath, text);
      ++failed;
    };

    // Anyone can edit an unzipped export: an id that is no plain file name would put the
    // download outside __files.
    if (!isSafePathComponent(id)) {
      reportFailure(unsafeIdError("file", id));
      continue;
    }
    std::string destination = joinPath(filesDir, id + "-" + sanitize(ref.name));
    // A link in the download's place is no download: it is fetched and replaced.
    auto size = regularFileSize(destination);
    if (size && *size > 0) {
      ++present;
      continue;
    }
    auto result = slack::downloadOne(ctx, client, url, destination, slack::htmlAllowedFor(ref));
    if (!result) {
      reportFailure(result.error());
      continue;
    }
    ++downloaded;
    if (downloaded % 25 == 0) {
      fmt::print("  [{}/{}] downloaded {} so far ({} already present, {} failed)\n", n, total,
                 downloaded, present, failed);
    }
  }

  fmt::print("\nfiles: {} downloaded, {} already present, {} unavailable "
             "(external/deleted/hidden), {} failed\n",
             downloaded, present, unavailableCount, failed);
  fmt::print("saved under {}\n", filesDir);
  if (failed > 0) {
    fmt::print("failures listed in {}; re-running will retry them\n", logPath);
  }
  return outcomeOf(failed);
}

} // namespace qm
