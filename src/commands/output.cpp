#include "commands/output.hpp"

#include <chrono>
#include <tuple>

#include <fmt/core.h>

#include "core/files.hpp"
#include "core/quote.hpp"
#include "core/timefmt.hpp"

namespace qm {

void logError(std::string_view text) {
  auto now = std::chrono::system_clock::now();
  // The output root is not created for a log line: without it the entry is dropped.
  std::ignore = appendToFile(kErrorLog, fmt::format("{} {}\n", rfc3339Local(now), visible(text)));
}

void logErrorTo(const std::filesystem::path& path, std::string_view text) {
  std::ignore = appendToFile(path, fmt::format("{}\n", visible(text)));
}

} // namespace qm
