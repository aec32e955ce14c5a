#include "commands/output.hpp"

#include <chrono>
#include <string>
#include <system_error>
#include <tuple>
#include <utility>

#include <fmt/core.h>

#include "core/files.hpp"
#include "core/quote.hpp"
#include "core/sanitize.hpp"
#include "core/timefmt.hpp"

namespace qm {

namespace {
// Set once by main before any other thread starts; read-only afterwards.
std::filesystem::path g_outputRoot = "quillmoor";
} // namespace

const std::filesystem::path& outputRoot() {
  return g_outputRoot;
}

void setOutputRoot(std::filesystem::path root) {
  g_outputRoot = std::move(root);
}

std::filesystem::path usersFile() {
  return g_outputRoot / "users.json";
}

std::filesystem::path errorLog() {
  return g_outputRoot / "errors.log";
}

bool isArchiveFolder(const std::filesystem::path& folder) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(folder / "users.json", ec)) {
    return false;
  }
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    std::string name = entry.path().filename().string();
    if (!conversationTypeOfFolder(name).empty() &&
        std::filesystem::is_regular_file(entry.path() / "messages.json", ec)) {
      return true;
    }
  }
  return false;
}

void logError(std::string_view text) {
  auto now = std::chrono::system_clock::now();
  // The output root is not created for a log line: without it the entry is dropped.
  std::ignore = appendToFile(errorLog(), fmt::format("{} {}\n", rfc3339Local(now), visible(text)));
}

void logErrorTo(const std::filesystem::path& path, std::string_view text) {
  std::ignore = appendToFile(path, fmt::format("{}\n", visible(text)));
}

} // namespace qm
