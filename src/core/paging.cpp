/*
 * Stops a paging loop with an error once a cursor repeats, by remembering each cursor handed to
 * it.
 */
#include "core/paging.hpp"

#include <fmt/core.h>

#include "core/quote.hpp"

namespace qm {

Result<void> CursorTrail::next(const std::string& cursor) {
  if (!m_used.insert(cursor).second) {
    constexpr std::size_t kShown = 60;
    return fail(fmt::format("slack sent the cursor {} a second time; the paging would never end",
                            quote(cursor.substr(0, kShown))));
  }
  return {};
}

} // namespace qm
