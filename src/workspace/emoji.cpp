#include "workspace/commands.hpp"

namespace qm {
Result<void> exportEmoji(Context&, slack::Client&) { return qm::fail("not implemented yet"); }
} // namespace qm
