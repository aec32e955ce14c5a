#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>

#include "core/context.hpp"
#include "core/progress.hpp"

namespace qm {

// The status line of `export` and `update` while standard error is a terminal: conversations
// done of the total, messages received so far, a rate-limit wait counting down while there is
// one, and an estimate of the time left once a conversation that needed work is done.
class RunStatus {
public:
  // `total` conversations, `toWork` of them to export or update (the others are skipped).
  RunStatus(const Context& ctx, std::size_t total, std::size_t toWork);

  // One more conversation is done; `worked` when it was not skipped.
  void done(bool worked);

  // The line's text `elapsed` after the start.
  std::string text(std::chrono::steady_clock::duration elapsed) const;

private:
  const Context& m_ctx;
  const std::size_t m_total;
  const std::size_t m_toWork;
  const std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
  std::atomic<std::size_t> m_done{0};
  std::atomic<std::size_t> m_worked{0};
  StatusLine m_line; // last: it draws from the members above
};

// A time left for a person: "45s", "12m", "1h20m".
std::string roughDuration(std::chrono::seconds left);

} // namespace qm
