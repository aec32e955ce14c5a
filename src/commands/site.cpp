#include "commands/site.hpp"

#include <filesystem>
#include <optional>
#include <system_error>

#include <fmt/core.h>

#include "commands/lock.hpp"
#include "commands/output.hpp"
#include "core/quote.hpp"
#include "site/site.hpp"

namespace qm {

void printSiteWritten() {
  fmt::print("site written: open {} in a browser\n", (outputRoot() / "index.html").string());
}

Result<Outcome> writeSite() {
  // Without an archive there is nothing to lock, and buildSite says so.
  std::optional<ArchiveLock> lock;
  if (std::error_code ec; std::filesystem::is_directory(outputRoot(), ec)) {
    auto taken = ArchiveLock::take();
    if (!taken) {
      return fail(taken.error());
    }
    lock.emplace(std::move(*taken));
  }
  return rebuildSite();
}

Result<Outcome> rebuildSite() {
  auto unreadable = site::buildSite(outputRoot());
  if (!unreadable) {
    return fail(unreadable.error());
  }
  for (const auto& error : *unreadable) {
    fmt::print("unreadable: {} (logged; listed on the index)\n", visible(error.message()));
    logError(error.message());
  }
  printSiteWritten();
  return outcomeOf(static_cast<long long>(unreadable->size()));
}

SitePages::SitePages(const std::vector<convInfo>& convs, std::string_view workspace) {
  site::removeSiteTemporaries(outputRoot());
  if (auto kept = site::keepWorkspaceName(outputRoot(), workspace); !kept) {
    logError(kept.error().message());
  }
  m_archive = site::Archive::load(outputRoot());
  // Names are settled for the whole run, before the first page: a page does not depend on
  // how far the run has come.
  for (const auto& conv : convs) {
    m_archive.addConversation(conv.ID, conv.Name);
  }
}

void SitePages::add(const std::filesystem::path& folder, const convInfo& conv,
                    const History& history) {
  // The names the run has learnt so far are in users.json.
  m_archive.refreshUsers();
  std::ignore = m_archive.takeMissedUsers();
  std::string dir = folder.filename().string();
  auto page = site::writeConversationPage(m_archive, dir, {conv.ID, conv.Type, conv.Name},
                                          history.messages, history.threads);
  if (!page) {
    logError(page.error().message());
  } else {
    m_written.insert(dir);
  }
  if (auto missed = m_archive.takeMissedUsers(); !missed.empty()) {
    m_missing.emplace_back(std::move(dir), std::move(missed));
  }
}

void SitePages::finish() {
  // A later conversation may have taken a name in that an earlier page lacked; the page is
  // then what the archive gives now, as `site` would write it.
  m_archive.refreshUsers();
  for (const auto& [dir, ids] : m_missing) {
    bool named = false;
    for (const auto& id : ids) {
      named = named || !m_archive.userName(id).empty();
    }
    if (named) {
      if (auto page = site::writeConversationPage(m_archive, dir); !page) {
        logError(page.error().message());
      } else {
        m_written.insert(dir);
      }
    }
  }
  auto unreadable = site::writeSiteIndex(m_archive, m_written);
  if (!unreadable) {
    logError(unreadable.error().message());
    return;
  }
  for (const auto& error : *unreadable) {
    logError(error.message());
  }
}

} // namespace qm
