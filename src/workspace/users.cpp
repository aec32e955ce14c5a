#include "workspace/commands.hpp"

namespace qm {
Result<void> exportUsers(Context&, slack::Client&) { return qm::fail("not implemented yet"); }
} // namespace qm
