/*
 * Keeps one history fetch running ahead: startAt() launches it, next() collects it and launches
 * the following one, and the fetches take turns on the same two connections.
 */
#include "conversations/lookahead.hpp"

#include <algorithm>
#include <utility>

namespace qm {

HistoryLookahead::HistoryLookahead(Context& ctx, const slack::Client& client,
                                   std::vector<std::string> channels)
    : m_ctx(ctx), m_client(client.twin()), m_repliesClient(client.twin()),
      m_channels(std::move(channels)) {
  startAt(0);
}

HistoryLookahead::~HistoryLookahead() = default;

void HistoryLookahead::startAt(std::size_t index) {
  // Destroying an unfinished fetch blocks until its thread ends, which frees the connections for
  // the new one.
  m_ahead.reset();
  if (index >= m_channels.size()) {
    m_next = m_channels.size();
    return;
  }
  auto fetch = std::make_unique<Fetch>();
  fetch->channel = m_channels[index];
  // The heap address stays valid when the unique_ptr moves.
  Fetch* f = fetch.get();
  f->history = std::async(std::launch::async, [this, f] {
    ProgressTo to(f->progress);
    return fetchHistory(m_ctx, *m_client, *m_repliesClient, f->channel);
  });
  m_ahead = std::move(fetch);
  m_next = index + 1;
}

Result<History> HistoryLookahead::next(const std::string& channel) {
  if (!m_ahead || m_ahead->channel != channel) {
    // Asked out of the list's order: go on from `channel` in the list, or fetch it alone.
    auto from = m_channels.begin() + static_cast<std::ptrdiff_t>(m_next == 0 ? 0 : m_next - 1);
    // With B of A, B, C under way, m_next is 2 and the search starts at index 1: C is found, A is
    // fetched alone.
    auto at = std::find(from, m_channels.end(), channel);
    if (at == m_channels.end()) {
      if (m_ahead) {
        m_ahead->history.wait(); // its connections are free once it is done
      }
      return fetchHistory(m_ctx, *m_client, *m_repliesClient, channel);
    }
    startAt(static_cast<std::size_t>(at - m_channels.begin()));
  }
  std::unique_ptr<Fetch> fetch = std::move(m_ahead);
  fetch->progress.release();
  Result<History> history = fetch->history.get();
  // Comes after get(), when the connections are idle, and even if this history failed.
  startAt(m_next);
  return history;
}

} // namespace qm
