#include "core/context.hpp"

#include <csignal>
#include <pthread.h>

namespace qm {

void Context::cancel() {
  {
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
