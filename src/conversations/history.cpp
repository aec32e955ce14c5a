#include "conversations/history.hpp"

// Placeholder until history retrieval lands.
namespace qm {

Result<History> fetchHistory(Context&, slack::Client&, const std::string&) { return qm::fail("not implemented yet"); }
Result<std::vector<slack::MessageRecord>> fetchReplies(Context&, slack::Client&, const std::string&, const std::string&) { return qm::fail("not implemented yet"); }
std::string convExportJson(const std::string&, const convInfo&, const History&) { return "{}"; }
Result<void> fetchOne(Context&, slack::Client&, const std::string&) { return qm::fail("not implemented yet"); }

} // namespace qm
