#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/output.hpp"
#include "conversations/directory.hpp"
#include "conversations/history.hpp"
#include "core/error.hpp"
#include "site/archive.hpp"

namespace qm {

// The `site` command: the offline site of the archive on disk, built anew. It needs no token
// and makes no call. A conversation that cannot be read is listed as unreadable, printed and
// logged, and the run ends with failures.
[[nodiscard]] Result<Outcome> writeSite();

// What `site` does once it holds the archive's lock, for a command that holds it already.
[[nodiscard]] Result<Outcome> rebuildSite();

// The line that ends `site` and `update`: which file to open.
void printSiteWritten();

// The site's pages written while `export` or `update` goes on: the page of each conversation
// from its history in memory, once its folder is written, and the index and the search page at
// the end. Failures are logged, never printed: the run's own lines stay as they are.
class SitePages {
public:
  // Start the site of a run in workspace `workspace` (auth.test's team) whose list of
  // conversations is `convs`: their names are the ones mentions show. Temporaries of a killed
  // run are removed.
  SitePages(const std::vector<convInfo>& convs, std::string_view workspace);

  // Write the page of `conv`, whose folder `folder` is written, from `history`.
  void add(const std::filesystem::path& folder, const convInfo& conv, const History& history);
  // Write again the pages that showed a user id for want of a name that users.json has now,
  // then the index, the search page and the pages of conversations whose page is missing or
  // older than their messages.json (an archive made before), or was written before a name
  // that pages show changed.
  void finish();

private:
  site::Archive m_archive;
  std::set<std::string> m_written; // the folders whose pages this run wrote
  // Pages written with user ids that had no name then: their folder and those ids.
  std::vector<std::pair<std::string, std::vector<std::string>>> m_missing;
};

} // namespace qm
