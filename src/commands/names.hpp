#pragma once

#include <optional>
#include <set>
#include <string>

#include "conversations/directory.hpp"
#include "core/context.hpp"
#include "core/error.hpp"
#include "transcript/text.hpp"

namespace qm {

// The names a transcript shows, from the command's user-name cache (which may ask the
// service, under `ctx`, for an id it does not know).
class CacheNames final : public NameLookup {
public:
  CacheNames(Context& ctx, userCache& cache) : m_ctx(ctx), m_cache(cache) {}
  const std::string& user(const std::string& id) override {
    const std::string* name = &m_cache.name(m_ctx, id);
    // A lookup that failed for a passing reason, in this conversation or an earlier one, is
    // tried once more here: without the name the whole conversation is done again next run.
    if (m_cache.lookupFailure(id) && !m_ctx.cancelled() && m_retried.insert(id).second) {
      name = &m_cache.nameAgain(m_ctx, id);
    }
    if (!m_failure) {
      m_failure = m_cache.lookupFailure(id);
    }
    return *name;
  }

  // The first name shown as its id because its lookup failed for a passing reason: the
  // transcripts are not final, and the conversation is done again by the next run.
  const std::optional<Error>& failure() const { return m_failure; }

private:
  Context& m_ctx;
  userCache& m_cache;
  std::optional<Error> m_failure;
  std::set<std::string> m_retried;
};

} // namespace qm
