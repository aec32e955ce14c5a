#include "workspace/commands.hpp"

namespace qm {
Result<void> getExportFiles(Context&, slack::Client&, const std::string&) { return qm::fail("not implemented yet"); }
} // namespace qm
