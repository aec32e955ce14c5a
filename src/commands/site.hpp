#pragma once

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "commands/output.hpp"
#include "core/error.hpp"

namespace qm {

// The `site` command: the offline site of the archive on disk, built anew. It needs no token
// and makes no call.
[[nodiscard]] Result<Outcome> writeSite();

// The line that ends `site` and `update`: which file to open.
void printSiteWritten();

// The site's pages written while `export` or `update` goes on: the page of each conversation
// once its folder is written, on a thread of its own that runs only when the processor would
// otherwise stand idle, and the index and the search page at the end. Failures are logged, never
// printed: the run's own lines stay as they are.
class SitePages {
public:
  SitePages();
  SitePages(const SitePages&) = delete;
  SitePages& operator=(const SitePages&) = delete;
  // Drops the pages not yet begun (an interrupted run) and waits for the one being written.
  ~SitePages();

  // Write the page of the conversation in folder `dirName` of the output root.
  void add(std::string dirName);
  // Wait for the pages still waiting, the page thread now at normal priority, then write the
  // index, the search page and the pages of conversations whose page is missing or older than
  // their messages.json (an archive made before).
  void finish();

private:
  void run();

  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<std::string> m_queue;
  bool m_closing = false;
  bool m_dropping = false;
  std::thread m_thread;
};

} // namespace qm
