#include "commands/site.hpp"

#include <fmt/core.h>

#include "commands/output.hpp"
#include "site/site.hpp"

namespace qm {

void printSiteWritten() {
  fmt::print("site written: open {} in a browser\n", (kOutputRoot / "index.html").string());
}

Result<void> writeSite() {
  TRY(site::buildSite(kOutputRoot));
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
    if (auto page = site::writeConversationPage(kOutputRoot, dirName); !page) {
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
  if (m_thread.joinable()) {
    m_thread.join();
  }
  if (auto index = site::writeSiteIndex(kOutputRoot); !index) {
    logError(index.error().message());
  }
}

} // namespace qm
