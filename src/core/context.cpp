/*
 * Cancellation is one atomic flag, set under a mutex and announced through a condition variable,
 * so sleepers wake at once while pollers read the flag without locking. A detached thread turns
 * SIGINT and SIGTERM into that cancel call. The end of the longest rate-limit wait is kept in a
 * separate atomic.
 */
#include "core/context.hpp"

#include <csignal>
#include <pthread.h>

namespace qm {

void Context::cancel() {
  {
    // Without the lock the flag could be set between a sleeper's check and its wait, and the
    // notification would be lost.
    std::lock_guard lock(m_mutex);
    m_cancelled.store(true, std::memory_order_release);
  }
  m_cv.notify_all();
}

Error Context::error() {
  return Error("context canceled", ErrorKind::cancelled);
}

bool Context::sleepFor(std::chrono::milliseconds duration) {
  std::unique_lock lock(m_mutex);
  return !m_cv.wait_for(lock, duration, [this] { return cancelled(); });
}

void Context::noteWait(std::chrono::steady_clock::time_point end) {
  auto at = end.time_since_epoch().count();
  auto seen = m_waitEnd.load(std::memory_order_relaxed);
  // Only ever raises the stored end: with 50 stored, 40 changes nothing and 70 replaces it. A
  // failed exchange reloads `seen`.
  while (seen < at && !m_waitEnd.compare_exchange_weak(seen, at, std::memory_order_relaxed)) {
  }
}

std::chrono::steady_clock::duration Context::waitLeft() const {
  std::chrono::steady_clock::time_point end{
      std::chrono::steady_clock::duration{m_waitEnd.load(std::memory_order_relaxed)}};
  auto left = end - std::chrono::steady_clock::now();
  return left > std::chrono::steady_clock::duration::zero()
             ? left
             : std::chrono::steady_clock::duration::zero();
}

namespace {

sigset_t watchedSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

} // namespace

SignalWatch::SignalWatch(Context& ctx) {
  sigset_t set = watchedSignals();
  // Must come before the thread starts: it inherits this mask, and sigwait needs the signals
  // blocked.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  // The watch lives until the process exits. Signals after the first are taken and
  // dropped here, so they can never end the process while it winds down.
  m_thread = std::thread([&ctx, set] {
    for (;;) {
      int sig = 0;
      if (sigwait(&set, &sig) == 0) {
        ctx.cancel();
      }
    }
  });
  m_thread.detach();
}

SignalWatch::~SignalWatch() = default;

} // namespace qm
