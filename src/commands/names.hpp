#pragma once

#include <string>

#include "conversations/directory.hpp"
#include "core/context.hpp"
#include "transcript/text.hpp"

namespace qm {

// The names a transcript shows, from the command's user-name cache (which may ask the
// service, under `ctx`, for an id it does not know).
class CacheNames final : public NameLookup {
public:
  CacheNames(Context& ctx, userCache& cache) : m_ctx(ctx), m_cache(cache) {}
  const std::string& user(const std::string& id) override { return m_cache.name(m_ctx, id); }

private:
  Context& m_ctx;
  userCache& m_cache;
};

} // namespace qm
