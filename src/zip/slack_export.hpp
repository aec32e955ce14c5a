#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/context.hpp"
#include "core/error.hpp"
#include "slack/records.hpp"

// The archive in the layout of Slack's own workspace export, the zip that export viewers,
// research tools and the importers of other chat systems read:
//
//   users.json      the user records of everyone in it, as users.list sends them
//   channels.json   [] (the archive holds no public channels)
//   groups.json     the private channels, mpims.json the group DMs, dms.json the DMs
//   <folder>/YYYY-MM-DD.json   a conversation's messages of one day (local time), oldest first
//
// A private channel's and a group DM's folder is named by its name, a DM's by its id.

namespace qm::zip {

// A conversation folder of the archive, "<type>-<name>-<id>".
struct ArchivedConversation {
  std::string id;
  std::string type; // "dm", "group-dm" or "private-channel"
  std::string name; // as the folder's name has it
  std::string dir;  // the folder's name
};

// The conversation folders of `root` that hold a messages.json, one per id (of two folders of
// one id, the one whose messages.json was written last), sorted by folder name.
std::vector<ArchivedConversation> archivedConversations(const std::filesystem::path& root);

// A conversation's messages and thread replies by local day: each message once (a reply also
// sent to the channel is both in the history and in its thread), each day's oldest first.
class ConversationDays {
public:
  // Read the messages.json of `folder`.
  [[nodiscard]] static Result<ConversationDays> read(const std::filesystem::path& folder);

  // The days, "YYYY-MM-DD", ascending.
  const std::vector<std::string>& dates() const { return m_dates; }
  // The day file of dates()[i]: a JSON array of the messages, each as the archive keeps it.
  std::string dayJson(std::size_t i) const;
  std::size_t messageCount() const { return m_count; }
  // Who wrote ("user" of the messages and replies), sorted.
  std::vector<std::string> writers() const;
  // "ts" of the oldest message, "" when there is none.
  const std::string& oldestTs() const { return m_oldest; }

private:
  slack::ArchivedHistory m_history;
  std::vector<std::string> m_dates;
  std::vector<std::vector<const slack::MessageRecord*>> m_days;
  std::size_t m_count = 0;
  std::string m_oldest;
};

// What Slack says of the workspace now, beyond what the archive keeps.
struct SlackSide {
  std::string you;                                         // your user id
  std::map<std::string, slack::ConversationRecord> listed; // users.conversations, by id
  std::map<std::string, std::vector<std::string>> members; // conversations.members, by id
  std::vector<slack::UserRecord> users;                    // users.list
};

// A conversation that goes into the zip, read once before the zip is written.
struct ZipConversation {
  ArchivedConversation folder;
  std::vector<std::string> dates;
  std::vector<std::string> writers;
  std::string oldestTs;
  std::size_t messages = 0;
};

// Read the folder `conv` of `root` for the zip; fails when its messages.json cannot be read.
[[nodiscard]] Result<ZipConversation> readForZip(const std::filesystem::path& root,
                                                 const ArchivedConversation& conv);

// What a zip holds.
struct ZipCounts {
  std::size_t privateChannels = 0;
  std::size_t groupDms = 0;
  std::size_t dms = 0;
  std::size_t messages = 0;
  std::size_t days = 0;
  std::size_t users = 0;
};

// The top-level files of the zip, name and text, in the order they are written.
std::vector<std::pair<std::string, std::string>>
topLevelFiles(const std::vector<ZipConversation>& conversations, const SlackSide& slack);

// The zip's folder of each conversation, in the order of `conversations`: a DM's id, else the
// name Slack lists (or the archive's), the id when the name cannot be a folder or is taken.
std::vector<std::string> zipFolders(const std::vector<ZipConversation>& conversations,
                                    const SlackSide& slack);

// Write the zip at `path` from `conversations` (read again from `root`, one at a time, while
// the zip is compressed) and `slack`.
[[nodiscard]] Result<ZipCounts> writeSlackExport(Context& ctx, const std::filesystem::path& root,
                                                 const std::filesystem::path& path,
                                                 const std::vector<ZipConversation>& conversations,
                                                 const SlackSide& slack);

} // namespace qm::zip
