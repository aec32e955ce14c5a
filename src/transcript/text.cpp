#include "transcript/text.hpp"

// Placeholder until the text transcript lands.
namespace qm {

void initTextPatterns() {}
std::string decodeText(Context&, userCache&, std::string_view text) { return std::string(text); }
std::optional<std::int64_t> slackTime(std::string_view) { return std::nullopt; }
std::string authorOf(Context&, userCache&, const slack::MessageRecord&) { return "(unknown)"; }
std::string renderMessage(Context&, userCache&, std::string_view, const slack::MessageRecord&) { return ""; }
Result<void> writeText(Context&, const std::filesystem::path&, userCache&, const History&, const convInfo&) { return qm::fail("not implemented yet"); }

} // namespace qm
