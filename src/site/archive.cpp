/*
 * Gathers the names and custom emoji of an archive folder into in-memory maps, which the lookups
 * then answer from. `Archive::load` fills them from JSON files and from the header of each
 * conversation folder. `userName` has a second, lazily read source and a list of unknown ids, so
 * it changes mutable members although it is const. Lookups return views into the maps:
 * `refreshUsers` invalidates earlier user names, and `addConversation` may invalidate the name it
 * replaces.
 */
#include "site/archive.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <system_error>

#include "core/files.hpp"
#include "core/sanitize.hpp"
#include "site/dom.hpp"
#include "json/reader.hpp"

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
      // The views point into memory of the local parser, so both are copied. `emplace` keeps an
      // existing key, so whatever was read first wins.
      into.emplace(std::string(key), std::string(s));
    }
  }
}

// The size and time of the file at `path`, or nullopt when it has none.
std::optional<std::pair<std::uintmax_t, fs::file_time_type>> stampOf(const fs::path& path) {
  std::error_code ec;
  auto size = fs::file_size(path, ec);
  if (ec) {
    return std::nullopt;
  }
  auto time = fs::last_write_time(path, ec);
  if (ec) {
    return std::nullopt;
  }
  return std::pair{size, time};
}

ConversationHeader headerOf(element conversation) {
  return {std::string(str(conversation, "ID")), std::string(str(conversation, "Type")),
          std::string(str(conversation, "Name"))};
}

} // namespace

ConversationHeader conversationHeader(element doc) {
  auto conv = obj(doc, "conversation");
  return conv ? headerOf(*conv) : ConversationHeader{};
}

Result<ConversationHeader> parseConversationHeader(std::string_view object, const fs::path& path) {
  simdjson::dom::parser parser;
  auto conv = parseText(parser, object, path);
  if (!conv) {
    return fail(conv.error());
  }
  return conv->is_object() ? headerOf(*conv) : ConversationHeader{};
}

ConversationHeader readConversationHeader(const fs::path& path) {
  std::string head;
  {
    // The inner scope closes the descriptor before the fallback below opens the file again.
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd) {
      head.resize(8192);
      ssize_t n = ::read(fd.get(), head.data(), head.size());
      // A failed read leaves `head` empty, which leads to the whole-file path.
      head.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    }
  }
  auto at = head.find("\"conversation\"");
  // Without the key the search starts at the end of `head` and gives npos.
  auto open = head.find('{', at == std::string::npos ? head.size() : at);
  if (auto end = open == std::string::npos ? open : json::valueEnd(head, open);
      end != std::string::npos) {
    // `end` is one past the closing brace: with `open` at 16 and `end` at 80, 64 characters are
    // parsed.
    if (auto header =
            parseConversationHeader(std::string_view(head).substr(open, end - open), path)) {
      return *header;
    }
  }
  // A file of another form is read whole.
  simdjson::dom::parser parser;
  auto doc = parseFile(parser, path);
  return doc ? conversationHeader(*doc) : ConversationHeader{};
}

Archive Archive::load(const fs::path& root) {
  Archive a;
  a.m_root = root;
  // The stamp is taken before reading: a write in between makes the next `refreshUsers` read again
  // instead of being overlooked.
  a.m_usersStamp = stampOf(root / "users.json");
  readStringObject(root / "users.json", a.m_users);
  readStringObject(root / "emoji.json", a.m_emoji);
  // The names the site kept come first: they include the names of the last run's list of
  // conversations, which may be newer than a folder's.
  readStringObject(root / "site" / "data" / "conversations.json", a.m_conversations);
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(root, ec)) {
    std::error_code ec2;
    if (!entry.is_directory(ec2) || !fs::is_regular_file(entry.path() / "messages.json", ec2)) {
      continue;
    }
    auto header = readConversationHeader(entry.path() / "messages.json");
    if (!header.id.empty() && !header.type.empty()) {
      a.m_conversations.emplace(std::move(header.id), std::move(header.name));
    }
  }
  if (!a.m_emoji.empty()) {
    for (const auto& entry : fs::directory_iterator(root / "emoji", ec)) {
      std::string file = entry.path().filename().string();
      // "a.b.png" is filed under "a.b"; without a dot, npos makes `substr` take the whole name.
      auto dot = file.rfind('.');
      a.m_emojiFiles.emplace(file.substr(0, dot), file);
    }
  }
  return a;
}

void Archive::refreshUsers() {
  auto stamp = stampOf(m_root / "users.json");
  // Two absent stamps are equal too, so a file that is still missing costs nothing. One that
  // vanished differs, and the names are cleared.
  if (stamp == m_usersStamp) {
    return;
  }
  m_usersStamp = stamp;
  m_users.clear();
  readStringObject(m_root / "users.json", m_users);
}

std::vector<std::string> Archive::takeMissedUsers() {
  return std::exchange(m_missedUsers, {});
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
  // An id is added on every failed lookup, so the list can hold duplicates.
  m_missedUsers.emplace_back(id);
  return {};
}

void Archive::loadWorkspaceUsers() const {
  // Set before anything can fail: `userName` dereferences it right after, and a missing file is
  // then tried only once.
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
      // Users without any name are left out, so `userName` notes them as missed.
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
    // `name` is now the last alias target, and its sanitized form is what must match a file's
    // stem.
    if (auto file = m_emojiFiles.find(sanitize(name)); file != m_emojiFiles.end()) {
      return file->second;
    }
    return {};
  }
  return {};
}

} // namespace qm::site
