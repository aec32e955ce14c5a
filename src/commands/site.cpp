#include "commands/site.hpp"

#include <pthread.h>
#include <sched.h>

#include <filesystem>
#include <optional>
#include <system_error>

#include <fmt/core.h>

#include "commands/lock.hpp"
#include "commands/output.hpp"
#include "site/site.hpp"

namespace qm {

void printSiteWritten() {
  fmt::print("site written: open {} in a browser\n", (outputRoot() / "index.html").string());
}

Result<void> writeSite() {
  // Without an archive there is nothing to lock, and buildSite says so.
  std::optional<ArchiveLock> lock;
  if (std::error_code ec; std::filesystem::is_directory(outputRoot(), ec)) {
    auto taken = ArchiveLock::take();
    if (!taken) {
      return fail(taken.error());
    }
    lock.emplace(std::move(*taken));
  }
  TRY(site::buildSite(outputRoot()));
  printSiteWritten();
  return {};
}

SitePages::SitePages() : m_thread([this] { run(); }) {}

SitePages::~SitePages() {
  {
    std::lock_guard lock(m_mutex);
    m_closing = true;
    m_dropping = true;
  }
  m_wake.notify_all();
  if (m_thread.joinable()) {
    m_thread.join();
  }
}

void SitePages::add(std::string dirName) {
  {
    std::lock_guard lock(m_mutex);
    m_queue.push_back(std::move(dirName));
  }
  m_wake.notify_all();
}

void SitePages::run() {
  // The pages wait for the run's own work: the histories, files and transcripts come first,
  // and the pages take only the time the processor would otherwise stand idle (a lower nice
  // value still took a share from the history fetch, the run's critical path: on the
  // end-to-end benchmark's workspace, 7 rounds side by side, the export's median wall time was
  // 5.21 s with nice 10 and 4.87 s idle). What is left at the end gets normal priority.
  {
    // Not once finish() has begun: it has raised the priority already.
    std::lock_guard lock(m_mutex);
    if (!m_closing) {
      sched_param param{};
      pthread_setschedparam(pthread_self(), SCHED_IDLE, &param);
    }
  }
  for (;;) {
    std::string dirName;
    {
      std::unique_lock lock(m_mutex);
      m_wake.wait(lock, [&] { return m_closing || !m_queue.empty(); });
      if (m_dropping || m_queue.empty()) {
        return;
      }
      dirName = std::move(m_queue.front());
      m_queue.pop_front();
    }
    // The names are read anew for each page: users.json grows while a first export goes on.
    if (auto page = site::writeConversationPage(outputRoot(), dirName); !page) {
      logError(page.error().message());
    }
  }
}

void SitePages::finish() {
  {
    std::lock_guard lock(m_mutex);
    m_closing = true;
  }
  m_wake.notify_all();
  // Nothing else is left to do: the pages still waiting get the processor they need. They are
  // written by the page thread alone: two pages at once held 4-5 MB more at the run's peak, for
  // no gain in time (7 rounds side by side: median peak RSS 45.9 MB and 40.0 MB, wall 4.84 s
  // and 4.87 s).
  if (m_thread.joinable()) {
    sched_param param{};
    pthread_setschedparam(m_thread.native_handle(), SCHED_OTHER, &param);
    m_thread.join();
  }
  if (auto index = site::writeSiteIndex(outputRoot()); !index) {
    logError(index.error().message());
  }
}

} // namespace qm
