#include "conversations/attachments.hpp"

// Placeholder until attachment download lands.
namespace qm {

DownloadOutcome downloadFiles(Context&, slack::Client&, const std::filesystem::path&, const History&) { return {}; }
Result<void> downloadOne(Context&, slack::Client&, const std::string&, const std::filesystem::path&, slack::HtmlAllowed) { return qm::fail("not implemented yet"); }
slack::HtmlAllowed htmlAllowedFor(const slack::FileView&) { return slack::HtmlAllowed::no; }

} // namespace qm
