#include "core/progress.hpp"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <utility>

#include <sys/ioctl.h>
#include <unistd.h>

namespace qm {

namespace {

thread_local ProgressBuffer* t_buffer = nullptr;

// The terminal's lines: the progress lines on standard output and the status line below them
// on standard error, written one at a time.
std::mutex g_terminal;
// [Guarded by g_terminal]
StatusLine* g_status = nullptr;  // the status line on screen, if any
bool g_stdoutOnTerminal = false; // progress lines share its terminal: clear it first
std::string g_drawn;             // what the status line shows now
// [End of what g_terminal guards]

constexpr std::string_view kClearLine = "\r\x1b[K";

void writeStderr(std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

// `text` cut to what fits on one line of the terminal on standard error, so that going back
// to its start stays on the line (a wide character counts as one column: the line is ASCII).
std::string fitted(std::string text) {
  winsize size{};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1 &&
      text.size() >= size.ws_col) {
    text.resize(size.ws_col - 1);
  }
  return text;
}

// Draw `text` in place of the status line (g_terminal held).
void draw(std::string text) {
  std::string out(kClearLine);
  out.append(text);
  writeStderr(out);
  g_drawn = std::move(text);
}

void print(std::string_view text) {
  std::lock_guard lock(g_terminal);
  bool clear = g_status != nullptr && g_stdoutOnTerminal && !g_drawn.empty();
  if (clear) {
    writeStderr(kClearLine);
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
  if (clear) {
    draw(std::move(g_drawn));
  }
}

} // namespace

void ProgressBuffer::add(std::string_view text) {
  std::lock_guard lock(m_mutex);
  if (m_released) {
    print(text);
  } else {
    m_held.append(text);
  }
}

void ProgressBuffer::release() {
  std::lock_guard lock(m_mutex);
  print(m_held);
  m_held.clear();
  m_released = true;
}

std::string ProgressBuffer::take() {
  std::lock_guard lock(m_mutex);
  return std::exchange(m_held, {});
}

ProgressTo::ProgressTo(ProgressBuffer& buffer) : m_previous(t_buffer) {
  t_buffer = &buffer;
}

ProgressTo::~ProgressTo() {
  t_buffer = m_previous;
}

void writeProgress(std::string_view text) {
  if (t_buffer != nullptr) {
    t_buffer->add(text);
  } else {
    print(text);
  }
}

} // namespace qm

namespace qm {

StatusLine::StatusLine(std::function<std::string()> text) : m_text(std::move(text)) {
  if (::isatty(STDERR_FILENO) != 1) {
    return;
  }
  {
    std::lock_guard lock(g_terminal);
    g_status = this;
    g_stdoutOnTerminal = ::isatty(STDOUT_FILENO) == 1;
    draw(fitted(m_text()));
  }
  m_thread = std::thread([this] { run(); });
}

StatusLine::~StatusLine() {
  if (!m_thread.joinable()) {
    return;
  }
  {
    std::lock_guard lock(m_mutex);
    m_stopping = true;
  }
  m_wake.notify_all();
  m_thread.join();
  std::lock_guard lock(g_terminal);
  if (!g_drawn.empty()) {
    writeStderr(kClearLine);
  }
  g_drawn.clear();
  g_status = nullptr;
}

void StatusLine::refresh() {
  if (!m_thread.joinable()) {
    return;
  }
  std::lock_guard lock(g_terminal);
  draw(fitted(m_text()));
}

void StatusLine::run() {
  // Once a second: a rate-limit wait counts down, the time left moves.
  std::unique_lock lock(m_mutex);
  while (!m_wake.wait_for(lock, std::chrono::seconds(1), [this] { return m_stopping; })) {
    lock.unlock();
    refresh();
    lock.lock();
  }
}

} // namespace qm
