#include "transcript/html.hpp"

// Placeholder until the HTML transcript lands.
namespace qm {

std::string htmlEscape(std::string_view text) { return std::string(text); }
Result<void> writeHTML(Context&, const std::filesystem::path&, userCache&, const History&, const convInfo&, const DownloadedFiles&) { return qm::fail("not implemented yet"); }

} // namespace qm
