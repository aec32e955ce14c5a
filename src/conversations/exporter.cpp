#include "conversations/exporter.hpp"

// Placeholder until the export driver lands.
namespace qm {

Result<void> exportAll(Context&, slack::Client&) { return qm::fail("not implemented yet"); }
Result<std::int64_t> exportConversation(Context&, slack::Client&, userCache&, const std::filesystem::path&, const convInfo&) { return qm::fail("not implemented yet"); }
void logError(std::string_view) {}
void logErrorTo(const std::filesystem::path&, std::string_view) {}

} // namespace qm
