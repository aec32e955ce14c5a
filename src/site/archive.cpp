#include "site/archive.hpp"

#include <system_error>

#include "core/sanitize.hpp"
#include "site/dom.hpp"

namespace qm::site {

namespace fs = std::filesystem;

namespace {

// Add every string member of the JSON object in the file at `path` to `into`.
void readStringObject(const fs::path& path, StringMap& into) {
  simdjson::dom::parser parser;
  auto root = parseFile(parser, path);
  object o;
  if (!root || root->get(o) != simdjson::SUCCESS) {
    return;
  }
  for (auto [key, value] : o) {
    std::string_view s;
    if (value.get(s) == simdjson::SUCCESS) {
      into.emplace(std::string(key), std::string(s));
    }
  }
}

// The name in a conversation folder's name "<type>-<name>-<ID>", as the export wrote it.
void addFolderName(std::string_view dir, StringMap& into) {
  for (std::string_view type : {"dm-", "group-dm-", "private-channel-"}) {
    if (!dir.starts_with(type)) {
      continue;
    }
    auto rest = dir.substr(type.size());
    auto dash = rest.rfind('-');
    if (dash == std::string_view::npos || dash == 0 || dash + 1 == rest.size()) {
      return;
    }
    into.emplace(std::string(rest.substr(dash + 1)), std::string(rest.substr(0, dash)));
    return;
  }
}

} // namespace

Archive Archive::load(const fs::path& root) {
  Archive a;
  a.m_root = root;
  readStringObject(root / "users.json", a.m_users);
  readStringObject(root / "emoji.json", a.m_emoji);
  readStringObject(root / "site" / "data" / "conversations.json", a.m_conversations);
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(root, ec)) {
    addFolderName(entry.path().filename().string(), a.m_conversations);
  }
  if (!a.m_emoji.empty()) {
    for (const auto& entry : fs::directory_iterator(root / "emoji", ec)) {
      std::string file = entry.path().filename().string();
      auto dot = file.rfind('.');
      a.m_emojiFiles.emplace(file.substr(0, dot), file);
    }
  }
  return a;
}

void Archive::addConversation(std::string id, std::string name) {
  m_conversations.insert_or_assign(std::move(id), std::move(name));
}

std::string_view Archive::userName(std::string_view id) const {
  if (auto it = m_users.find(id); it != m_users.end()) {
    return it->second;
  }
  if (id.empty()) {
    return {};
  }
  if (!m_workspaceUsers) {
    loadWorkspaceUsers();
  }
  if (auto it = m_workspaceUsers->find(id); it != m_workspaceUsers->end()) {
    return it->second;
  }
  return {};
}

void Archive::loadWorkspaceUsers() const {
  m_workspaceUsers.emplace();
  simdjson::dom::parser parser;
  auto root = parseFile(parser, m_root / "workspace-users.json");
  if (!root) {
    return;
  }
  // The users command writes a list of user records; take one inside an object too.
  array users;
  if (root->get(users) != simdjson::SUCCESS) {
    auto inner = arr(*root, "users");
    if (!inner) {
      return;
    }
    users = *inner;
  }
  for (element u : users) {
    auto id = str(u, "id");
    if (id.empty()) {
      continue;
    }
    std::string_view name;
    if (auto profile = obj(u, "profile")) {
      name = str(*profile, "display_name");
      if (name.empty()) {
        name = str(*profile, "real_name");
      }
    }
    if (name.empty()) {
      name = str(u, "real_name");
    }
    if (name.empty()) {
      name = str(u, "name");
    }
    if (!name.empty()) {
      m_workspaceUsers->emplace(std::string(id), std::string(name));
    }
  }
}

std::string_view Archive::conversationName(std::string_view id) const {
  if (auto it = m_conversations.find(id); it != m_conversations.end()) {
    return it->second;
  }
  return {};
}

std::string_view Archive::customEmojiFile(std::string_view name, std::string_view& standard) const {
  // An alias names another custom emoji or a standard one; a loop of aliases ends here.
  for (int hop = 0; hop < 8; ++hop) {
    auto it = m_emoji.find(name);
    if (it == m_emoji.end()) {
      if (hop > 0) {
        standard = name;
      }
      return {};
    }
    std::string_view value = it->second;
    if (value.starts_with("alias:")) {
      name = value.substr(6);
      continue;
    }
    if (auto file = m_emojiFiles.find(sanitize(name)); file != m_emojiFiles.end()) {
      return file->second;
    }
    return {};
  }
  return {};
}

} // namespace qm::site
