#include "workspace/commands.hpp"

namespace qm {
Result<void> exportPins(Context&, slack::Client&) { return qm::fail("not implemented yet"); }
Result<void> exportStars(Context&, slack::Client&) { return qm::fail("not implemented yet"); }
} // namespace qm
