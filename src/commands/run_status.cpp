/*
 * Builds the progress line from two atomic counters and from the message count and rate-limit wait
 * of the context. done() raises the counters and refreshes the line, whose callback calls text()
 * with the time since construction.
 */
#include "commands/run_status.hpp"

#include <fmt/core.h>

namespace qm {

namespace {

// Before this, one quick conversation would make an estimate of the rest that means nothing.
constexpr std::chrono::seconds kEstimateAfter{5};

} // namespace

RunStatus::RunStatus(const Context& ctx, std::size_t total, std::size_t toWork)
    : m_ctx(ctx), m_total(total), m_toWork(toWork),
      m_line([this] { return text(std::chrono::steady_clock::now() - m_start); }) {}

void RunStatus::done(bool worked) {
  m_done.fetch_add(1, std::memory_order_relaxed);
  if (worked) {
    m_worked.fetch_add(1, std::memory_order_relaxed);
  }
  m_line.refresh();
}

std::string RunStatus::text(std::chrono::steady_clock::duration elapsed) const {
  using std::chrono::duration_cast;
  using std::chrono::seconds;
  // The two loads are not one snapshot: a done() running between them may show in only one count.
  std::size_t done = m_done.load(std::memory_order_relaxed);
  std::size_t worked = m_worked.load(std::memory_order_relaxed);
  std::string out =
      fmt::format("{}/{} conversations, {} messages", done, m_total, m_ctx.messages());
  auto wait = m_ctx.waitLeft();
  if (wait > wait.zero()) {
    // Whole seconds, rounded up: a wait of 0.4 s left still shows.
    out += fmt::format(
        ", rate limited: {}s",
        duration_cast<seconds>(wait + seconds(1) - std::chrono::nanoseconds(1)).count());
  }
  // These bounds prevent a division by zero and keep the unsigned subtraction below from wrapping.
  if (worked > 0 && worked < m_toWork && elapsed >= kEstimateAfter) {
    // Average time per worked conversation times those left: 3 of 10 after 60 s gives 20 s * 7 =
    // 140 s, shown as "2m".
    auto left = elapsed / worked * (m_toWork - worked);
    out += fmt::format(", about {} left", roughDuration(duration_cast<seconds>(left)));
  }
  return out;
}

std::string roughDuration(std::chrono::seconds left) {
  auto s = left.count();
  if (s < 60) {
    return fmt::format("{}s", s);
  }
  // Rounds to the nearest minute before hours are split off, so 3599 s becomes 60 minutes and
  // prints "1h0m".
  auto minutes = (s + 30) / 60;
  if (minutes < 60) {
    return fmt::format("{}m", minutes);
  }
  return fmt::format("{}h{}m", minutes / 60, minutes % 60);
}

} // namespace qm
