#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include <fmt/core.h>

namespace qm {

// Progress lines held back for a while. Work done ahead of its turn on another thread
// writes its lines here; once the command reaches that work, release() prints what was held
// and lets every later line through at once, so the output reads as if the work were done
// in its turn.
class ProgressBuffer {
public:
  void add(std::string_view text);
  void release();
  // The text held so far, no longer held: for work whose lines go out later, in its turn.
  std::string take();

private:
  std::mutex m_mutex;
  std::string m_held;
  bool m_released = false;
};

// While it lives, the progress lines of the thread that made it go to `buffer`.
class ProgressTo {
public:
  explicit ProgressTo(ProgressBuffer& buffer);
  ProgressTo(const ProgressTo&) = delete;
  ProgressTo& operator=(const ProgressTo&) = delete;
  ~ProgressTo();

private:
  ProgressBuffer* m_previous;
};

// Print progress text to stdout, or hand it to the thread's ProgressBuffer.
void writeProgress(std::string_view text);

// A line at the bottom of the terminal that says how far a long run is: drawn on standard
// error only when that is a terminal (nothing is added on a pipe or in a log), redrawn in
// place about once a second and on refresh(), cleared by the destructor. Progress lines
// printed meanwhile clear it first and draw it again below them.
class StatusLine {
public:
  // `text` gives the line's text; it is called on the thread that draws, under a lock that
  // the progress lines take too, so it must only read what other threads may change.
  explicit StatusLine(std::function<std::string()> text);
  StatusLine(const StatusLine&) = delete;
  StatusLine& operator=(const StatusLine&) = delete;
  ~StatusLine();

  // Draw the line now.
  void refresh();

private:
  void run();

  std::function<std::string()> m_text;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  bool m_stopping = false;
  std::thread m_thread;
};

template <typename... Args> void progress(fmt::format_string<Args...> format, Args&&... args) {
  writeProgress(fmt::format(format, std::forward<Args>(args)...));
}

} // namespace qm
