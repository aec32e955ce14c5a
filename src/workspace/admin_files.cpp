#include "workspace/admin_files.hpp"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <memory>
#include <sys/stat.h>
#include <vector>

#include <fmt/core.h>

#include "core/files.hpp"
#include "core/quote.hpp"

namespace qm {

std::string cleanPath(std::string_view path) {
  bool rooted = path.starts_with('/');
  std::vector<std::string_view> parts;
  while (!path.empty()) {
    std::size_t slash = path.find('/');
    std::string_view part = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
    if (part.empty() || part == ".") {
      continue;
    }
    if (part == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(part);
      }
      continue;
    }
    parts.push_back(part);
  }
  std::string out = rooted ? "/" : "";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) {
      out += '/';
    }
    out += parts[i];
  }
  return out.empty() ? "." : out;
}

std::string joinPath(std::string_view base, std::string_view name) {
  std::string joined(base);
  joined += '/';
  joined += name;
  return cleanPath(joined);
}

namespace {

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};

// The names in folder `dir`, in byte order.
Result<std::vector<std::string>> listFolder(const std::string& dir) {
  std::unique_ptr<DIR, DirCloser> d(::opendir(dir.c_str()));
  if (!d) {
    return fail(pathError("open", dir, errno));
  }
  std::vector<std::string> names;
  for (;;) {
    errno = 0;
    dirent* entry = ::readdir(d.get());
    if (!entry) {
      if (errno != 0) {
        return fail(pathError("readdirent", dir, errno));
      }
      break;
    }
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") {
      names.emplace_back(name);
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

void scanMessageFile(const std::string& path, ExportScan& scan) {
  // Only plain files are read: a FIFO would hang the scan and a link to /dev/zero fill memory.
  auto content = readRegularFile(path, kMaxDayFileBytes);
  if (!content) {
    fmt::print("  skipping {}: {}\n", visible(path), visible(content.error().message()));
    return;
  }
  // Channel lists, canvases and whatever else is no array of messages is not ours to read.
  auto messages = slack::decodeExportMessages(*content);
  if (!messages) {
    return;
  }
  ++scan.scanned;
  for (auto& message : *messages) {
    slack::forEachFile(message, [&](const slack::FileView& file) {
      // The first reference to an id wins, even one without a URL.
      if (!file.id.empty() && !scan.refs.contains(file.id)) {
        scan.refs.emplace(file.id, file);
      }
    });
  }
}

// Visit the entries of folder `dir`; those of the root itself are the export's own lists.
Result<void> walkFolder(Context& ctx, const std::string& dir, bool isRoot, ExportScan& scan) {
  auto names = listFolder(dir);
  if (!names) {
    return fail(names.error());
  }
  for (const auto& name : *names) {
    // A large export takes a while to read: an interrupt ends the scan too.
    if (ctx.cancelled()) {
      return fail(Context::error());
    }
    std::string path = joinPath(dir, name);
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
      return fail(pathError("lstat", path, errno));
    }
    // lstat: a symbolic link to a folder is not entered, which also keeps link loops out.
    if (S_ISDIR(st.st_mode)) {
      TRY(walkFolder(ctx, path, false, scan));
      continue;
    }
    if (!isRoot && name.ends_with(".json")) {
      scanMessageFile(path, scan);
    }
  }
  return {};
}

} // namespace

Result<ExportScan> scanExport(Context& ctx, const std::string& root) {
  struct stat st {};
  if (::stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return fail(fmt::format("{} is not a directory (unzip the admin export first)", root));
  }
  // The root was named by the person, so it is entered even when it is a symbolic link.
  ExportScan scan;
  TRY(walkFolder(ctx, root, true, scan));
  return scan;
}

} // namespace qm
