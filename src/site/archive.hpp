#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <simdjson.h>

#include "core/error.hpp"
#include "site/dom.hpp"

namespace qm::site {

struct StringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using StringMap = std::unordered_map<std::string, std::string, StringHash, std::equal_to<>>;

// The "conversation" member of a messages.json: which conversation the folder holds.
struct ConversationHeader {
  std::string id;
  std::string type; // "dm", "group-dm" or "private-channel" for a conversation of the site
  std::string name;
};

// The "conversation" member of the parsed messages.json `doc`.
ConversationHeader conversationHeader(element doc);

// The header whose JSON text is `object`, the "conversation" of the messages.json at `path`
// (named in the error when the text cannot be parsed).
Result<ConversationHeader> parseConversationHeader(std::string_view object,
                                                   const std::filesystem::path& path);

// The header of the messages.json at `path`, read from the start of the file (the export writes
// it before the messages); empty when the file has none or cannot be read.
ConversationHeader readConversationHeader(const std::filesystem::path& path);

// What the pages need to know about the archive beyond one conversation, read from disk once:
// people's names, the names of the archive's conversations and the custom emoji.
class Archive {
public:
  // Read the archive at `root`: users.json (user id -> display name, written by export),
  // emoji.json and the emoji folder, the names the site kept (site/data/conversations.json) and
  // those of the conversation folders' messages.json, the kept ones first. workspace-users.json
  // is read later, and only when a user id is missing from users.json. A file that is missing
  // or unreadable adds nothing.
  static Archive load(const std::filesystem::path& root);

  const std::filesystem::path& root() const { return m_root; }

  // The name of user `id`: users.json, else workspace-users.json (display name, real name,
  // name); "" when neither knows it (and the id is noted, see takeMissedUsers).
  std::string_view userName(std::string_view id) const;
  // Read users.json again when it changed on disk since it was read.
  void refreshUsers();
  // The ids that userName did not know since the last call.
  std::vector<std::string> takeMissedUsers();

  // The name of the archive's conversation `id`, or "".
  std::string_view conversationName(std::string_view id) const;
  // Name conversation `id` `name`, over any name the archive had for it.
  void addConversation(std::string id, std::string name);
  // Every conversation name known, by id.
  const StringMap& conversationNames() const { return m_conversations; }

  // The custom emoji `name` (aliases followed): the file name of its image in the emoji
  // folder, or "" when none was saved; `standard` is set to the short name of a standard emoji
  // when `name` is an alias of one.
  std::string_view customEmojiFile(std::string_view name, std::string_view& standard) const;

private:
  void loadWorkspaceUsers() const;

  std::filesystem::path m_root;
  StringMap m_users;
  std::optional<std::pair<std::uintmax_t, std::filesystem::file_time_type>> m_usersStamp;
  mutable std::optional<StringMap> m_workspaceUsers;
  mutable std::vector<std::string> m_missedUsers;
  StringMap m_conversations;
  StringMap m_emoji;      // name -> URL or "alias:<name>", as emoji.json has it
  StringMap m_emojiFiles; // file name without its extension -> file name, in the emoji folder
};

} // namespace qm::site
