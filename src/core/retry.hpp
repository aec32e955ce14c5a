#pragma once

#include <chrono>
#include <string_view>

#include "core/context.hpp"
#include "core/error.hpp"
#include "core/progress.hpp"
#include "core/timefmt.hpp"

namespace qm {

// Make `call` (returning a Result) and repeat it while the service rate-limits it, waiting the
// time the service names each time (10 s when it names none), until the context is cancelled.
// `method` is the Web API method name shown in the progress line.
template <typename Call>
[[nodiscard]] auto withRetry(Context& ctx, std::string_view method, Call&& call)
    -> decltype(call()) {
  for (;;) {
    auto result = call();
    if (result || result.error().kind() != ErrorKind::rateLimited) {
      return result;
    }
    auto wait = result.error().retryAfter();
    if (wait <= std::chrono::seconds{0}) {
      wait = std::chrono::seconds{10};
    }
    progress("    rate limited on {}; waiting {}...\n", method, formatDuration(wait));
    ctx.noteWait(std::chrono::steady_clock::now() + wait);
    if (!ctx.sleepFor(wait)) {
      return tl::unexpected(Context::error());
    }
  }
}

} // namespace qm
