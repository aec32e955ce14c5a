#pragma once

#include <string>
#include <unordered_set>

#include "core/error.hpp"

namespace qm {

// The cursors one paging has been handed. Slack gives a new cursor with every page; a cursor
// that comes back (the same one every time, or a cycle) would have the paging go on for ever.
class CursorTrail {
public:
  // Take `cursor` for the next call. Fails when this paging was handed it before.
  [[nodiscard]] Result<void> next(const std::string& cursor);

private:
  std::unordered_set<std::string> m_used;
};

} // namespace qm
