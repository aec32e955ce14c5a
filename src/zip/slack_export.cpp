#include "zip/slack_export.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <set>
#include <system_error>
#include <unordered_set>

#include "core/files.hpp"
#include "core/sanitize.hpp"
#include "core/timefmt.hpp"
#include "zip/zip_file.hpp"
#include "json/writer.hpp"

namespace qm::zip {

namespace fs = std::filesystem;

namespace {

// What the archive adds to an archived private channel's name: " (archived)", which the
// folder's name has as " _archived_".
bool markedArchived(std::string_view name) {
  return name.ends_with(" (archived)") || name.ends_with(" _archived_");
}

// The id, kind and name in a conversation folder's name "<type>-<name>-<id>"; nullopt for any
// other folder (the site's, the emoji's, the one `fetch` names by the bare id).
std::optional<ArchivedConversation> parseFolderName(std::string_view dir) {
  std::string_view rest;
  const std::string_view type = conversationTypeOfFolder(dir, &rest);
  const auto dash = rest.rfind('-');
  if (type.empty() || dash == std::string_view::npos || dash + 1 == rest.size()) {
    return std::nullopt;
  }
  ArchivedConversation conv;
  conv.id = rest.substr(dash + 1);
  conv.type = type;
  conv.name = rest.substr(0, dash);
  conv.dir = dir;
  return conv;
}

// A name that can be a folder of the zip: one plain path component, and not one of the zip's
// own files.
bool usableFolder(std::string_view name) {
  if (name.empty() || name == "." || name == ".." ||
      name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) {
    return false;
  }
  for (std::string_view own : {"users.json", "channels.json", "groups.json", "mpims.json",
                               "dms.json", "integration_logs.json"}) {
    if (name == own) {
      return false;
    }
  }
  return true;
}

// The conversation's name as Slack lists it, else as the archive knows it (an archived private
// channel's name there carries " (archived)").
std::string slackName(const ZipConversation& conv, const SlackSide& slack) {
  if (auto it = slack.listed.find(conv.folder.id);
      it != slack.listed.end() && !it->second.name.empty()) {
    return it->second.name;
  }
  std::string name = conv.folder.name;
  if (conv.folder.type == "private-channel" && markedArchived(name)) {
    name.resize(name.size() - std::string_view(" (archived)").size());
  }
  return name;
}

// The members of a conversation: a DM's are you and the partner; a channel's and a group DM's
// are what Slack lists, or, for one Slack no longer lists, the people who wrote in it.
std::vector<std::string> membersOf(const ZipConversation& conv, const SlackSide& slack) {
  const slack::ConversationRecord* listed = nullptr;
  if (auto it = slack.listed.find(conv.folder.id); it != slack.listed.end()) {
    listed = &it->second;
  }
  if (conv.folder.type == "dm") {
    std::vector<std::string> members;
    if (!slack.you.empty()) {
      members.push_back(slack.you);
    }
    if (listed != nullptr && !listed->user.empty()) {
      members.push_back(listed->user);
      return members;
    }
    for (const auto& id : conv.writers) {
      if (id != slack.you) {
        members.push_back(id);
      }
    }
    return members;
  }
  if (auto it = slack.members.find(conv.folder.id);
      listed != nullptr && it != slack.members.end()) {
    return it->second;
  }
  return conv.writers;
}

// An empty topic or purpose, as Slack sends one that was never set.
constexpr std::string_view kNoTopic = R"({"value":"","creator":"","last_set":0})";

// The entry of groups.json, mpims.json or dms.json for `conv`, its folder `folder`.
std::string conversationEntry(const ZipConversation& conv, const std::string& folder,
                              const SlackSide& slack) {
  const slack::ConversationRecord* listed = nullptr;
  if (auto it = slack.listed.find(conv.folder.id); it != slack.listed.end()) {
    listed = &it->second;
  }
  json::Writer w;
  w.beginObject();
  w.key("id").string(conv.folder.id);
  bool dm = conv.folder.type == "dm";
  if (!dm) {
    // The folder's name: an importer finds the conversation's messages by it.
    w.key("name").string(folder);
  }
  w.key("created");
  if (listed != nullptr && !listed->created.empty()) {
    w.raw(listed->created);
  } else {
    // Not listed any more: the time of its first message is the best the archive knows.
    w.integer(slackTime(conv.oldestTs).value_or(0));
  }
  if (!dm) {
    w.key("creator").string(listed != nullptr ? listed->creator : "");
    w.key("is_archived")
        .boolean(listed != nullptr
                     ? listed->isArchived
                     : conv.folder.type == "private-channel" && markedArchived(conv.folder.name));
  }
  w.key("members").beginArray();
  for (const auto& id : membersOf(conv, slack)) {
    w.string(id);
  }
  w.endArray();
  if (!dm) {
    w.key("topic").raw(listed != nullptr && !listed->topic.empty() ? std::string_view(listed->topic)
                                                                   : kNoTopic);
    w.key("purpose").raw(listed != nullptr && !listed->purpose.empty()
                             ? std::string_view(listed->purpose)
                             : kNoTopic);
  }
  w.endObject();
  return w.take();
}

// A JSON array of compact `items`, indented as the program writes JSON.
std::string indentedList(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    out += i > 0 ? ",\n  " : "\n  ";
    json::appendIndented(out, items[i], 1);
  }
  out += items.empty() ? "]" : "\n]";
  return out;
}

// The people of the zip: you, every member and everyone who wrote.
std::set<std::string> peopleOf(const std::vector<ZipConversation>& conversations,
                               const SlackSide& slack) {
  std::set<std::string> people;
  if (!slack.you.empty()) {
    people.insert(slack.you);
  }
  for (const auto& conv : conversations) {
    for (auto& id : membersOf(conv, slack)) {
      people.insert(std::move(id));
    }
    people.insert(conv.writers.begin(), conv.writers.end());
  }
  return people;
}

} // namespace

std::vector<ArchivedConversation> archivedConversations(const fs::path& root) {
  std::map<std::string, std::pair<ArchivedConversation, fs::file_time_type>> byId;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(root, ec)) {
    auto conv = parseFolderName(entry.path().filename().string());
    std::error_code ec2;
    if (!conv || !entry.is_directory(ec2) ||
        !fs::is_regular_file(entry.path() / "messages.json", ec2)) {
      continue;
    }
    auto written = fs::last_write_time(entry.path() / "messages.json", ec2);
    auto [it, fresh] = byId.try_emplace(conv->id, *conv, written);
    if (!fresh && written > it->second.second) {
      it->second = {std::move(*conv), written};
    }
  }
  std::vector<ArchivedConversation> out;
  out.reserve(byId.size());
  for (auto& [id, found] : byId) {
    out.push_back(std::move(found.first));
  }
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.dir < b.dir; });
  return out;
}

Result<ConversationDays> ConversationDays::read(const fs::path& folder) {
  const fs::path path = folder / "messages.json";
  auto text = readFile(path);
  if (!text) {
    return fail(text.error());
  }
  auto history = slack::decodeArchivedHistory(*text);
  if (!history) {
    return fail(history.error().wrap(path.string()));
  }
  text->clear();
  text->shrink_to_fit();

  ConversationDays days;
  days.m_history = std::move(*history);
  std::map<std::string, std::vector<const slack::MessageRecord*>> byDate;
  std::unordered_set<std::string_view> seen;
  auto add = [&](const slack::MessageRecord& m) {
    // A reply also sent to the channel comes in the history and in its thread: once is enough.
    if (!m.ts.empty() && !seen.insert(m.ts).second) {
      return;
    }
    auto seconds = slackTime(m.ts);
    byDate[seconds ? localDate(*seconds) : "0001-01-01"].push_back(&m);
    if (days.m_count == 0 || tsBefore(m.ts, days.m_oldest)) {
      days.m_oldest = m.ts;
    }
    ++days.m_count;
  };
  for (const auto& m : days.m_history.messages) {
    add(m);
  }
  for (const auto& [parent, replies] : days.m_history.threads) {
    for (const auto& m : replies) {
      add(m);
    }
  }
  for (auto& [date, list] : byDate) {
    std::stable_sort(list.begin(), list.end(),
                     [](const auto* a, const auto* b) { return tsBefore(a->ts, b->ts); });
    days.m_dates.push_back(date);
    days.m_days.push_back(std::move(list));
  }
  return days;
}

std::string ConversationDays::dayJson(std::size_t i) const {
  std::string out = "[";
  bool first = true;
  for (const auto* m : m_days.at(i)) {
    out += first ? "\n  " : ",\n  ";
    first = false;
    json::appendIndented(out, m->json, 1);
  }
  out += "\n]";
  return out;
}

std::vector<std::string> ConversationDays::writers() const {
  std::set<std::string> ids;
  for (const auto& day : m_days) {
    for (const auto* m : day) {
      if (!m->user.empty()) {
        ids.insert(m->user);
      }
    }
  }
  return {ids.begin(), ids.end()};
}

Result<ZipConversation> readForZip(const fs::path& root, const ArchivedConversation& conv) {
  auto days = ConversationDays::read(root / conv.dir);
  if (!days) {
    return fail(days.error());
  }
  ZipConversation out;
  out.folder = conv;
  out.dates = days->dates();
  out.writers = days->writers();
  out.oldestTs = days->oldestTs();
  out.messages = days->messageCount();
  return out;
}

std::vector<std::string> zipFolders(const std::vector<ZipConversation>& conversations,
                                    const SlackSide& slack) {
  std::vector<std::string> folders;
  std::set<std::string> used;
  for (const auto& conv : conversations) {
    std::string folder = conv.folder.id;
    if (conv.folder.type != "dm") {
      std::string name = slackName(conv, slack);
      if (usableFolder(name) && used.count(name) == 0) {
        folder = std::move(name);
      }
    }
    used.insert(folder);
    folders.push_back(std::move(folder));
  }
  return folders;
}

std::vector<std::pair<std::string, std::string>>
topLevelFiles(const std::vector<ZipConversation>& conversations, const SlackSide& slack) {
  auto folders = zipFolders(conversations, slack);
  std::vector<std::string> groups, mpims, dms;
  for (std::size_t i = 0; i < conversations.size(); ++i) {
    const auto& conv = conversations[i];
    auto entry = conversationEntry(conv, folders[i], slack);
    (conv.folder.type == "dm"         ? dms
     : conv.folder.type == "group-dm" ? mpims
                                      : groups)
        .push_back(std::move(entry));
  }
  auto people = peopleOf(conversations, slack);
  std::vector<std::string> users;
  for (const auto& user : slack.users) {
    if (people.count(user.id) != 0) {
      users.push_back(user.json);
    }
  }
  return {{"channels.json", "[]"},
          {"groups.json", indentedList(groups)},
          {"mpims.json", indentedList(mpims)},
          {"dms.json", indentedList(dms)},
          {"users.json", indentedList(users)}};
}

Result<ZipCounts> writeSlackExport(Context& ctx, const fs::path& root, const fs::path& path,
                                   const std::vector<ZipConversation>& conversations,
                                   const SlackSide& slack) {
  ZipCounts counts;
  auto folders = zipFolders(conversations, slack);
  ZipFile::removeStaleTemporaries(path);
  auto zip = ZipFile::create(path);
  if (!zip) {
    return fail(zip.error());
  }
  for (auto& [name, text] : topLevelFiles(conversations, slack)) {
    TRY(zip->addText(name, std::move(text)));
  }
  auto people = peopleOf(conversations, slack);
  counts.users = static_cast<std::size_t>(
      std::count_if(slack.users.begin(), slack.users.end(),
                    [&](const auto& u) { return people.count(u.id) != 0; }));

  // The day files are made while the zip is compressed, one conversation in memory at a time:
  // libzip reads the entries in the order they were added.
  struct Loaded {
    std::size_t index = static_cast<std::size_t>(-1);
    std::optional<ConversationDays> days;
  };
  auto loaded = std::make_shared<Loaded>();
  for (std::size_t i = 0; i < conversations.size(); ++i) {
    const ZipConversation& conv = conversations[i];
    TRY(zip->addFolder(folders[i]));
    for (std::size_t j = 0; j < conv.dates.size(); ++j) {
      auto produce = [&ctx, &root, &conv, loaded, i, j]() -> Result<std::string> {
        if (ctx.cancelled()) {
          return fail(Context::error());
        }
        if (loaded->index != i) {
          loaded->days.reset();
          auto days = ConversationDays::read(root / conv.folder.dir);
          if (!days) {
            return fail(days.error());
          }
          if (days->dates() != conv.dates) {
            return fail((root / conv.folder.dir / "messages.json").string() +
                        ": changed while the zip was written; run zip again");
          }
          loaded->days = std::move(*days);
          loaded->index = i;
        }
        std::string text = loaded->days->dayJson(j);
        if (j + 1 == conv.dates.size()) {
          loaded->days.reset();
          loaded->index = static_cast<std::size_t>(-1);
        }
        return text;
      };
      TRY(zip->addProduced(folders[i] + "/" + conv.dates[j] + ".json", std::move(produce)));
    }
    ++(conv.folder.type == "dm"         ? counts.dms
       : conv.folder.type == "group-dm" ? counts.groupDms
                                        : counts.privateChannels);
    counts.messages += conv.messages;
    counts.days += conv.dates.size();
  }
  TRY(zip->commit(ctx));
  return counts;
}

} // namespace qm::zip
