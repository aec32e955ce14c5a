#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "core/context.hpp"
#include "core/error.hpp"
#include "slack/records.hpp"

namespace qm {

// File id to the first reference to it met in the export.
using FileRefTable = std::map<std::string, slack::FileView>;

struct ExportScan {
  FileRefTable refs;
  std::int64_t scanned = 0; // message files that decoded
};

// Clean `path` lexically: no empty or "." elements, ".." resolved where it can be, no
// trailing '/', "." for nothing.
std::string cleanPath(std::string_view path);

// `base` and `name` joined with '/' and cleaned.
std::string joinPath(std::string_view base, std::string_view name);

// The largest day file read; real ones are a few megabytes at most.
inline constexpr std::uint64_t kMaxDayFileBytes = std::uint64_t{64} << 20;

// Walk the unzipped admin export at `root` depth first, entries in byte order of their names,
// without entering symbolic links to folders, and collect the file references of every
// ".json" message file below the top level. A file that cannot be read (or is no plain file,
// or is larger than kMaxDayFileBytes) is reported on standard output and skipped; one that is
// no array of messages is skipped silently. A folder that cannot be listed ends the walk with
// its error, and so does `ctx` being cancelled.
[[nodiscard]] Result<ExportScan> scanExport(Context& ctx, const std::string& root);

} // namespace qm
