#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include <simdjson.h>

namespace qm::site {

struct StringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using StringMap = std::unordered_map<std::string, std::string, StringHash, std::equal_to<>>;

// What the pages need to know about the archive beyond one conversation, read from disk once:
// people's names, the names of the archive's conversations and the custom emoji.
class Archive {
public:
  // Read the archive at `root`: users.json (user id -> display name, written by export),
  // emoji.json and the emoji folder, the conversation folders' names and the names the index
  // kept (site/data/conversations.json). workspace-users.json is read later, and only when a
  // user id is missing from users.json. A file that is missing or unreadable adds nothing.
  static Archive load(const std::filesystem::path& root);

  const std::filesystem::path& root() const { return m_root; }

  // The name of user `id`: users.json, else workspace-users.json (display name, real name,
  // name); "" when neither knows it.
  std::string_view userName(std::string_view id) const;

  // The name of the archive's conversation `id`, or "".
  std::string_view conversationName(std::string_view id) const;
  void addConversation(std::string id, std::string name);

  // The custom emoji `name` (aliases followed): the file name of its image in the emoji
  // folder, or "" when none was saved; `standard` is set to the short name of a standard emoji
  // when `name` is an alias of one.
  std::string_view customEmojiFile(std::string_view name, std::string_view& standard) const;

  // A parser for the pages' histories, reused from page to page: its buffers grow to the largest
  // history once instead of being faulted in anew for every page.
  simdjson::dom::parser& parser() const { return m_parser; }

private:
  void loadWorkspaceUsers() const;

  mutable simdjson::dom::parser m_parser;

  std::filesystem::path m_root;
  StringMap m_users;
  mutable std::optional<StringMap> m_workspaceUsers;
  StringMap m_conversations;
  StringMap m_emoji;      // name -> URL or "alias:<name>", as emoji.json has it
  StringMap m_emojiFiles; // file name without its extension -> file name, in the emoji folder
};

} // namespace qm::site
