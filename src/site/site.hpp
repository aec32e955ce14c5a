#pragma once

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "site/archive.hpp"
#include "slack/records.hpp"

// The archive as a site that opens from a folder: quillmoor/index.html lists the conversations,
// quillmoor/site/ holds a page per conversation, the search page and the search data. Built
// from the archive (and from a history in memory while a run holds it); nothing is fetched and
// nothing on a page loads from outside.

namespace qm::site {

// What the index shows of one conversation, kept beside its page (site/data/<page>.json) so
// that the index is rebuilt without reading every messages.json again.
struct ConversationSummary {
  std::string id;   // the conversation's ID
  std::string type; // "dm", "group-dm" or "private-channel"
  std::string name; // its Name
  std::string dir;  // the conversation's folder under the root
  std::string page; // the page's file name in site/, without ".html"
  std::int64_t messages = 0;
  std::string lastTs;     // "ts" of the last message, thread replies included; "" when none
  bool complete = false;  // the folder has its _done.json
  int parts = 0;          // files of search data: site/data/<page>.<1..parts>.js
  std::string unreadable; // why its page could not be written; "" when it was (never kept)
};

// Write the page of the conversation in `root`/`dirName` (from its messages.json, looking at
// _done.json and files/): site/<page>.html, its search data and its summary. Fails when the
// folder holds no messages.json of a DM, group DM or private channel that can be read, or a
// file cannot be written.
[[nodiscard]] Result<ConversationSummary> writeConversationPage(const std::filesystem::path& root,
                                                                const std::string& dirName);

// The same with names and emoji already read (Archive::load): for writing many pages.
[[nodiscard]] Result<ConversationSummary> writeConversationPage(const Archive& archive,
                                                                const std::string& dirName);

// The same from the history in memory of conversation `header` (`messages` oldest first, and
// `threads`), as `export` and `update` hold it once its folder is written.
[[nodiscard]] Result<ConversationSummary> writeConversationPage(
    const Archive& archive, const std::string& dirName, const ConversationHeader& header,
    const std::vector<slack::MessageRecord>& messages, const slack::ThreadMap& threads);

// Rebuild the index, the search page and the search manifest from the summaries of every
// conversation folder of the archive, and keep the conversation names the archive knows
// (site/data/conversations.json). A conversation whose page or summary is missing or older
// than its messages.json gets its page written first, and so does every page but those of the
// folders in `written` (written by this run) when the names of people, conversations or emoji
// changed since the pages were written. One whose page cannot be written is listed on the
// index as unreadable, with the reason, and its error returned. Fails only when a file of the
// index cannot be written.
[[nodiscard]] Result<std::vector<Error>> writeSiteIndex(const Archive& archive,
                                                        const std::set<std::string>& written);
[[nodiscard]] Result<std::vector<Error>> writeSiteIndex(const std::filesystem::path& root);

// Keep the name of the workspace the archive is of (site/data/workspace.json): the index's title
// shows it. An empty `name` keeps the one kept before.
[[nodiscard]] Result<void> keepWorkspaceName(const std::filesystem::path& root,
                                             std::string_view name);

// Remove the temporaries that a killed run left in site/ and site/data/.
void removeSiteTemporaries(const std::filesystem::path& root);

// Write every conversation page, then the index: the whole site from what is on disk, as
// writeSiteIndex does; the errors returned are those of the conversations listed as unreadable.
[[nodiscard]] Result<std::vector<Error>> buildSite(const std::filesystem::path& root);

// Remove the page of folder `dirName` of `root` with its search data and summary: for a folder
// that was renamed, whose old page would otherwise stay behind. Failures are ignored.
void removeConversationPage(const std::filesystem::path& root, std::string_view dirName);

// The file name (without ".html") of the page of folder `dirName` in site/: the folder's name
// when it is a plain file name and not the name of one of the site's own files, else a plain
// form of it with a hash of the name after a '~' (which a plain name never holds), so that two
// folders never share a page.
std::string pageName(std::string_view dirName);

} // namespace qm::site
