#pragma once

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "conversations/directory.hpp"
#include "conversations/history.hpp"
#include "slack/records.hpp"
#include "support/support.hpp"
#include "transcript/html.hpp"
#include "transcript/text.hpp"
#include "transcript/transcripts.hpp"

namespace qm::testing {

inline slack::MessageRecord message(std::string ts, std::string user, std::string text) {
  slack::MessageRecord m;
  m.ts = std::move(ts);
  m.user = std::move(user);
  m.text = std::move(text);
  return m;
}

inline slack::FileView file(std::string id, std::string name) {
  slack::FileView f;
  f.id = std::move(id);
  f.name = std::move(name);
  return f;
}

// A small conversation with a thread, a reply also shown in the channel, a bot, an
// integration, files, mentions of each kind, entities, several lines and a hostile text.
inline convInfo sampleConversation() {
  return {"C1", "private-channel", "dev & \"co's\" <team>"};
}

inline History sampleHistory() {
  History h;
  auto parent = message("1709647629.000100", "U1", "Hello <@W2|bo> &amp; <#C1|dev>");
  parent.threadTs = parent.ts;
  parent.replyCount = 2;

  auto reply = message("1709647689.000200", "W2", "Sure,\nline two");
  reply.threadTs = parent.ts;
  auto hook = message("1709647749.000300", "", "");
  hook.username = "deploybot";
  hook.threadTs = parent.ts;
  hook.files = {file("F1", "log.txt")};
  h.threads[parent.ts] = {reply, hook};

  // The reply again, as shown in the channel: never followed by replies.
  h.threads[reply.ts] = {message("1709647690.000000", "U1", "never shown")};
  // Replies under a ts no top-level message has are never shown either.
  h.threads["1.000000"] = {message("1.000001", "U1", "never shown")};

  auto bot = message("1709651229.000400", "", "build <https://ci.example/1|#1> done\nsecond line");
  bot.botId = "B7";
  bot.threadTs = bot.ts; // a parent without an entry in the map
  bot.replyCount = 1;
  bot.files = {file("F2", "report.pdf"), file("F3", ""), file("F4", "notes & <x>.txt"),
               file("F6", "")};

  auto hostile = message("1709664000.000500", "U404",
                         "&lt;script&gt;alert(\"x\")&lt;/script&gt; 'q' &amp;lt;");
  hostile.threadTs = hostile.ts; // a parent of whose thread only the parent came back
  hostile.replyCount = 1;
  h.threads[hostile.ts] = {};

  h.messages = {parent, reply, bot, message("", "", ""), hostile};
  return h;
}

// Names as the user-name cache gives them, without asking anyone: a few known people, the id
// itself for any other (as after a failed lookup), "(unknown)" for no id. `asked` lists the
// ids in the order they were first asked for.
class FixtureNames final : public NameLookup {
public:
  const std::string& user(const std::string& id) override {
    static const std::string kUnknown = "(unknown)";
    if (id.empty()) {
      return kUnknown;
    }
    auto it = known.find(id);
    if (it == known.end()) {
      asked.push_back(id);
      it = known.emplace(id, id).first;
    }
    return it->second;
  }
  // Take the names of a users.json file.
  void load(const std::filesystem::path& path) {
    auto loaded = slack::decodeNameMap(qmtest::readFile(path));
    ASSERT_TRUE(loaded);
    for (auto& [id, name] : *loaded) {
      known[id] = name;
    }
  }

  std::map<std::string, std::string> known;
  std::vector<std::string> asked;
};

inline Heading headingOf(const convInfo& conv) {
  return {conv.Type, conv.Name, conv.ID};
}

// The writers, given a history and a conversation as the export holds them.
inline Result<void> writeText(const std::filesystem::path& path, NameLookup& names,
                              const History& history, const convInfo& conv) {
  return qm::writeText(path, names, history.messages, history.threads, headingOf(conv));
}
inline Result<void> writeHTML(const std::filesystem::path& path, NameLookup& names,
                              const History& history, const convInfo& conv,
                              const FileLinks& files) {
  return qm::writeHTML(path, names, history.messages, history.threads, headingOf(conv), files);
}
inline Result<void> writeTranscripts(const std::filesystem::path& folder, NameLookup& names,
                                     const History& history, const convInfo& conv,
                                     const FileLinks& files) {
  return qm::writeTranscripts(folder / "messages.txt", folder / "messages.html", names,
                              history.messages, history.threads, headingOf(conv), files);
}

// A few known people (see FixtureNames); times show in the zone given to useZone().
class TranscriptTest : public ::testing::Test {
protected:
  void SetUp() override {
    names.known = {{"U1", "Ada"}, {"W2", "Bo"}, {"U3", "Tom &amp; Jerry"}};
    useZone("UTC");
  }

  void useZone(const char* tz) { m_zone.use(tz); }

  const std::filesystem::path& dir() const { return m_dir.path(); }

  FixtureNames names;

private:
  qmtest::LocalZone m_zone;
  qmtest::TempDir m_dir;
};

} // namespace qm::testing
