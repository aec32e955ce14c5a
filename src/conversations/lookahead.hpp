#pragma once

#include <future>
#include <memory>
#include <string>
#include <vector>

#include "conversations/history.hpp"
#include "core/context.hpp"
#include "core/error.hpp"
#include "core/progress.hpp"
#include "slack/client.hpp"

namespace qm {

// The histories of a list of conversations, each fetched while the caller still works on the
// one before it (downloads and writes its files): one history ahead, on a thread and
// connections of its own, so that the two take turns on the processor and the network. The
// progress lines of a history fetched ahead are held until the caller asks for it, and
// printed as they come from then on, so the output reads as if one thread did it all.
class HistoryLookahead {
public:
  // Start fetching the history of `channels[0]`; `client` makes the connections of its own.
  HistoryLookahead(Context& ctx, const slack::Client& client, std::vector<std::string> channels);
  HistoryLookahead(const HistoryLookahead&) = delete;
  HistoryLookahead& operator=(const HistoryLookahead&) = delete;
  // Waits for a fetch under way, so that a run that ends early never leaves it behind.
  ~HistoryLookahead();

  // The history of `channel`, the next conversation of the list; the fetch of the one after
  // it starts. A channel out of the list's order is fetched now, in its turn.
  [[nodiscard]] Result<History> next(const std::string& channel);

private:
  struct Fetch {
    std::string channel;
    ProgressBuffer progress; // outlives the thread that writes to it
    std::future<Result<History>> history;
  };
  void startAt(std::size_t index);

  Context& m_ctx;
  std::unique_ptr<slack::Client> m_client;
  std::unique_ptr<slack::Client> m_repliesClient;
  std::vector<std::string> m_channels;
  std::size_t m_next = 0; // the index of the channel after the one being fetched
  std::unique_ptr<Fetch> m_ahead;
};

} // namespace qm
