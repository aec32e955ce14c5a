/*
 * Connects Slack's conversations and people with what the archive calls them. Listings are
 * gathered page by page and returned whole or as an error. A folder is found by the id at the end
 * of its name, so a renamed conversation keeps its folder. User names are looked up once and held
 * in memory; a name that failed for a passing reason is marked provisional, which keeps it out of
 * the saved file and lets it be asked for again.
 */
#include "conversations/directory.hpp"

#include <algorithm>

#include <fmt/core.h>

#include "core/files.hpp"
#include "core/paging.hpp"
#include "core/quote.hpp"
#include "core/retry.hpp"
#include "core/sanitize.hpp"
#include "json/writer.hpp"

namespace qm {

namespace {

// A DM gets its partner's user id as its name here. The archived suffix becomes part of the name,
// so a channel "ops" is "ops (archived)" in its folder name and when matched against command
// arguments.
convInfo toConvInfo(const slack::ConversationRecord& record) {
  convInfo conv;
  conv.ID = record.id;
  if (record.isIm) {
    conv.Type = "dm";
    conv.Name = record.user;
  } else if (record.isMpim) {
    conv.Type = "group-dm";
    conv.Name = record.name;
  } else {
    conv.Type = "private-channel";
    conv.Name = record.name;
    if (record.isArchived) {
      conv.Name += " (archived)";
    }
  }
  return conv;
}

} // namespace

Result<std::vector<slack::ConversationRecord>> fetchConversationRecords(Context& ctx,
                                                                        slack::Client& client) {
  std::vector<slack::ConversationRecord> records;
  std::string cursor;
  CursorTrail trail;
  for (;;) {
    // Not through withRetry: a rate-limited listing is an ordinary failure.
    auto page = client.usersConversations(ctx, cursor);
    if (!page) {
      return fail(page.error().wrap("users.conversations"));
    }
    for (auto& record : page->conversations) {
      records.push_back(std::move(record));
    }
    if (page->nextCursor.empty()) {
      return records;
    }
    if (auto fresh = trail.next(page->nextCursor); !fresh) {
      return fail(fresh.error().wrap("users.conversations"));
    }
    cursor = std::move(page->nextCursor);
  }
}

Result<std::vector<convInfo>> fetchConversations(Context& ctx, slack::Client& client) {
  auto records = fetchConversationRecords(ctx, client);
  if (!records) {
    return fail(records.error());
  }
  std::vector<convInfo> conversations;
  conversations.reserve(records->size());
  for (const auto& record : *records) {
    conversations.push_back(toConvInfo(record));
  }
  return conversations;
}

// The retry covers one page at a time, so members already gathered are kept while a later page is
// tried again. If that page finally fails, the partial list is dropped and the error returned.
Result<std::vector<std::string>> fetchMembers(Context& ctx, slack::Client& client,
                                              const std::string& channel) {
  std::vector<std::string> members;
  std::string cursor;
  CursorTrail trail;
  const std::string where = fmt::format("conversations.members({})", channel);
  for (;;) {
    auto page = withRetry(ctx, "conversations.members",
                          [&] { return client.conversationsMembers(ctx, channel, cursor); });
    if (!page) {
      return fail(page.error().wrap(where));
    }
    for (auto& id : page->members) {
      members.push_back(std::move(id));
    }
    if (page->nextCursor.empty()) {
      return members;
    }
    if (auto fresh = trail.next(page->nextCursor); !fresh) {
      return fail(fresh.error().wrap(where));
    }
    cursor = std::move(page->nextCursor);
  }
}

// The id comes last and unsanitized because FolderIndex::scan reads it back from the end of the
// folder name.
std::string dirName(const convInfo& conv) {
  return fmt::format("{}-{}-{}", conv.Type, sanitize(conv.Name), conv.ID);
}

// A root that cannot be opened gives an empty index, and an error midway ends the scan with the
// folders read so far. The type check has its own error code, so one entry that cannot be examined
// is skipped without ending the loop.
FolderIndex FolderIndex::scan(const std::filesystem::path& root) {
  FolderIndex index;
  index.m_root = root;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code typeError;
    if (!it->is_directory(typeError)) {
      continue;
    }
    std::string name = it->path().filename().string();
    std::string_view rest;
    if (conversationTypeOfFolder(name, &rest).empty()) {
      continue;
    }
    // "<name>-<ID>": the name is never empty, and either part may hold a '-'.
    for (std::size_t dash = rest.find('-', 1); dash != std::string_view::npos;
         dash = rest.find('-', dash + 1)) {
      // Where the name ends cannot be told from the text, so each possible tail becomes a key:
      // "a-b-C1" is indexed under "b-C1" and "C1". The extra keys do no harm as long as no
      // conversation has such an id. A dash at the very end gives no key.
      if (dash + 1 < rest.size()) {
        index.m_byId[std::string(rest.substr(dash + 1))].push_back(name);
      }
    }
  }
  for (auto& [id, folders] : index.m_byId) {
    // Directory order is unspecified; sorting makes the last fallback in find() the same on every
    // run.
    std::sort(folders.begin(), folders.end());
  }
  return index;
}

// Prefers the folder with the conversation's current name, then a finished one, then the first in
// sorted order. A key is created together with its first folder, so front() always has an element.
std::optional<std::string> FolderIndex::find(const convInfo& conv) const {
  auto it = m_byId.find(conv.ID);
  if (it == m_byId.end()) {
    return std::nullopt;
  }
  const auto& folders = it->second;
  std::string exact = dirName(conv);
  if (std::find(folders.begin(), folders.end(), exact) != folders.end()) {
    return exact;
  }
  // Two folders of one id come only from runs before folders were found by id: the finished
  // one holds the conversation.
  for (const auto& folder : folders) {
    if (pathExists(m_root / folder / "_done.json")) {
      return folder;
    }
  }
  return folders.front();
}

// Returns indexes into `convs` in the order of the arguments; no arguments give an empty list, and
// one bad argument fails the whole choice.
Result<std::vector<std::size_t>> chooseConversations(const std::vector<convInfo>& convs,
                                                     const std::vector<std::string>& args) {
  std::vector<std::size_t> chosen;
  for (const auto& arg : args) {
    std::vector<std::size_t> named;
    for (std::size_t i = 0; i < convs.size(); ++i) {
      if (convs[i].ID == arg) {
        // An id match beats names: it replaces any name matches found so far and stops the search.
        // If entry 0 is named "C1" and entry 2 has the id "C1", the result is {2}.
        named = {i};
        break;
      }
      if (convs[i].Name == arg) {
        named.push_back(i);
      }
    }
    if (named.empty()) {
      return fail(fmt::format("{} names no conversation (quillmoor list shows their names and ids)",
                              quote(arg)));
    }
    if (named.size() > 1) {
      std::string ids;
      for (std::size_t i : named) {
        ids += (ids.empty() ? "" : ", ") + convs[i].ID;
      }
      return fail(fmt::format("{} names {} conversations ({}); choose one by its id (quillmoor "
                              "list shows them)",
                              quote(arg), named.size(), ids));
    }
    // The same conversation may be given twice, once by id and once by name; it keeps its first
    // position.
    if (std::find(chosen.begin(), chosen.end(), named.front()) == chosen.end()) {
      chosen.push_back(named.front());
    }
  }
  return chosen;
}

// The result is a reference into m_names, or to the static text for an empty id, so it must not be
// used after nameAgain has erased that entry.
const std::string& userCache::name(Context& ctx, const std::string& id) {
  static const std::string kUnknown = "(unknown)";
  if (id.empty()) {
    return kUnknown;
  }
  if (auto it = m_names.find(id); it != m_names.end()) {
    return it->second;
  }
  auto user = withRetry(ctx, "users.info", [&] { return m_api.usersInfo(ctx, id); });
  // A failed lookup costs only the name: the id stands in for it, for the rest of the run.
  // Only the service's own answer (such as user_not_found) is final and kept in the cache
  // file; saved after a passing failure, the id would stand in for the name in every later
  // run and name the DM's folder for good.
  std::string name = id;
  if (!user && user.error().kind() != ErrorKind::refused) {
    m_provisional.insert_or_assign(id, user.error().wrap(fmt::format("users.info({})", id)));
  }
  if (user) {
    // The first non-empty of display name and real name wins, with the account name as the last
    // resort. A deleted user with only the real name "Ann Lee" becomes "Ann Lee (deactivated)".
    if (!user->displayName.empty()) {
      name = user->displayName;
    } else if (!user->realName.empty()) {
      name = user->realName;
    } else {
      name = user->name;
    }
    if (user->deleted) {
      name += " (deactivated)";
    }
  }
  ++m_version;
  return m_names[id] = std::move(name);
}

// Only a provisional entry is forgotten and asked for again; a found name or a refused id is
// answered from memory.
const std::string& userCache::nameAgain(Context& ctx, const std::string& id) {
  if (m_provisional.erase(id) != 0) {
    m_names.erase(id);
  }
  return name(ctx, id);
}

std::optional<Error> userCache::lookupFailure(const std::string& id) const {
  if (m_provisional.empty()) {
    return std::nullopt;
  }
  auto it = m_provisional.find(id);
  if (it == m_provisional.end()) {
    return std::nullopt;
  }
  return it->second;
}

// A file that is absent or cannot be decoded leaves the cache as it was. Loaded names replace
// those already held for the same ids.
void userCache::load(const std::filesystem::path& path) {
  auto text = readFile(path);
  if (!text) {
    return;
  }
  auto names = slack::decodeNameMap(*text);
  if (!names) {
    return;
  }
  bool fresh = m_names.empty();
  for (auto& [id, name] : *names) {
    m_names[id] = std::move(name);
  }
  ++m_version;
  // Names read into an empty cache are what the file holds: saving them again writes nothing
  // new, and a run that learns no name leaves the file alone.
  if (fresh) {
    m_savedVersion = m_version;
  }
}

void userCache::save(const std::filesystem::path& path) {
  if (m_savedVersion == m_version) {
    return;
  }
  json::Writer writer;
  writer.beginObject();
  for (const auto& [id, name] : m_names) {
    // Left out of the file, a provisional id is looked up anew by the next run.
    if (m_provisional.count(id) != 0) {
      continue;
    }
    writer.key(id).string(name);
  }
  writer.endObject();
  // The saved version moves on only after a successful write, so a failed save is tried again at
  // the next call.
  if (writeFileAtomic(path, json::indent(writer.text()))) {
    m_savedVersion = m_version;
  }
}

} // namespace qm
