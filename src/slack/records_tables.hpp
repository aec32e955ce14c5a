#pragma once

#include "slack/records_codec.hpp"

// The key tables of the records the program keeps and writes.

namespace qm::slack::tables {

extern const codec::Schema kMessage; // with its nested "message", "previous_message", "root"
extern const codec::Schema kFile;
extern const codec::Schema kUser;
extern const codec::Schema kItem; // a pinned or saved item

} // namespace qm::slack::tables
