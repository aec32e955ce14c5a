#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "core/error.hpp"

namespace qm {

// The cancellation state of one process: live until the first interrupt or terminate
// signal, cancelled for good after it. Cancelling and reading are safe from any thread.
class Context {
public:
  Context() = default;
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  void cancel();
  bool cancelled() const { return m_cancelled.load(std::memory_order_acquire); }

  // The error every operation returns once the context has ended: "context canceled".
  static Error error();

  // Wait for `duration`, or less when the context is cancelled first. Return false when it
  // was cancelled (also when it already was), true when the whole wait elapsed.
  bool sleepFor(std::chrono::milliseconds duration);

  // For transfer callbacks that poll.
  const std::atomic<bool>& flag() const { return m_cancelled; }

  // What a long run has done so far, for its status line; any thread may note it.
  // Messages (and replies) received from the service.
  void countMessages(std::size_t n) { m_messages.fetch_add(n, std::memory_order_relaxed); }
  std::int64_t messages() const { return m_messages.load(std::memory_order_relaxed); }
  // A rate-limit wait until `end`; waitLeft() is the longest wait still running (zero when none).
  void noteWait(std::chrono::steady_clock::time_point end);
  std::chrono::steady_clock::duration waitLeft() const;

private:
  std::atomic<bool> m_cancelled{false};
  std::atomic<std::int64_t> m_messages{0};
  std::atomic<std::chrono::steady_clock::rep> m_waitEnd{0};
  std::mutex m_mutex;
  std::condition_variable m_cv;
};

// Blocks SIGINT and SIGTERM in the calling thread (so in every thread started after it) and
// starts a thread that sigwaits for them: the first cancels `ctx`, later ones are absorbed.
// Create it in main before any other thread exists.
class SignalWatch {
public:
  explicit SignalWatch(Context& ctx);
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;
  ~SignalWatch();

private:
  std::thread m_thread;
};

} // namespace qm
