/*
 * Checks the parts that turn an archive folder into the content of a Slack-style export zip. One
 * group reads a conversation's messages.json and splits it into local days, another recognises
 * conversation folders by name, and the last builds the top-level JSON files and picks the zip's
 * folder names. The last group combines what the archive knows, held in ZipConversation, with what
 * Slack lists, held in SlackSide, and shows which side wins. Expected JSON is written compactly
 * and passed through the same indent function as the program's output.
 */
#include "zip/slack_export.hpp"

#include <cstdlib>
#include <ctime>

#include <gtest/gtest.h>

#include "conversations/history.hpp"
#include "slack/records.hpp"
#include "support/support.hpp"
#include "json/writer.hpp"

namespace {

namespace fs = std::filesystem;
using qm::zip::ArchivedConversation;
using qm::zip::SlackSide;
using qm::zip::ZipConversation;

// Messages as Slack sends them, decoded as the export decodes them.
std::vector<qm::slack::MessageRecord> decoded(const std::string& messages) {
  // Wraps the array in a page envelope so that the real decoder fills the records. A decoding
  // error is recorded and gives an empty vector, as ASSERT cannot be used in a function that
  // returns a value.
  auto page = qm::slack::decodeMessagesPage(R"({"ok":true,"messages":)" + messages + "}");
  EXPECT_TRUE(page) << page.error().message();
  return page ? std::move(page->messages) : std::vector<qm::slack::MessageRecord>{};
}

// The day file of `records`: each as the archive keeps it, indented as the program writes JSON.
std::string dayOf(const std::vector<qm::slack::MessageRecord>& records) {
  std::string compact = "[";
  for (const auto& r : records) {
    // The string is longer than one character once a record follows the opening bracket, so the
    // first record gets no comma.
    compact += (compact.size() > 1 ? "," : "") + r.json;
  }
  return qm::json::indent(compact + "]");
}

class ZipDays : public ::testing::Test {
protected:
  void use(const char* tz) { m_zone.use(tz); }
  qmtest::LocalZone m_zone;
  qmtest::TempDir m_dir;
};

// Local midnight in Kolkata (+05:30) that starts 2023-11-15 is 1699986600; a day later, the
// next. In UTC both are 18:30 of the day before.
TEST_F(ZipDays, DaysAreLocalAndEveryMessageComesOnceOldestFirst) {
  // The first message is one second before the Kolkata midnight, so it has the 14th to itself
  // there. In UTC it is 18:29:59 on the 14th and shares that day with the parent. The broadcast at
  // 1700073000 is exactly 86400 seconds after the parent, so it falls on the 16th in Kolkata and
  // on the 15th in UTC.
  auto history = decoded(R"([
    {"type":"message","user":"U1","text":"late","ts":"1699986599.000100"},
    {"type":"message","user":"U2","text":"parent","ts":"1699986600.000200",
     "thread_ts":"1699986600.000200","reply_count":2,"reply_users":["U3"]},
    {"type":"message","user":"U1","text":"after","ts":"1699986650.000500"},
    {"type":"message","subtype":"thread_broadcast","user":"U3","text":"to all",
     "ts":"1700073000.000400","thread_ts":"1699986600.000200","root":{"text":"parent"}}])");
  auto replies = decoded(R"([
    {"type":"message","user":"U3","text":"reply","ts":"1699986700.000300",
     "thread_ts":"1699986600.000200","parent_user_id":"U2"},
    {"type":"message","subtype":"thread_broadcast","user":"U3","text":"to all",
     "ts":"1700073000.000400","thread_ts":"1699986600.000200","parent_user_id":"U2"}])");
  ASSERT_EQ(history.size(), 4u);
  ASSERT_EQ(replies.size(), 2u);
  qm::History h;
  h.messages = history;
  // The thread is keyed by its parent's ts, and the replies do not repeat the parent.
  h.threads["1699986600.000200"] = replies;
  // Written by the program's own exporter, so the reader is tested on the format it really meets.
  qmtest::writeFile(m_dir / "dm-Bob-D1/messages.json",
                    qm::convExportJson("2024-01-01T00:00:00Z", {"D1", "dm", "Bob"}, h));

  struct Case {
    const char* tz;
    std::vector<std::string> dates;
    std::vector<std::vector<qm::slack::MessageRecord>> days;
  } cases[] = {
      // The reply sent to the channel is in the history and in its thread: written once, as
      // the history has it. Replies go to the day they were written, among the messages.
      {"Asia/Kolkata",
       {"2023-11-14", "2023-11-15", "2023-11-16"},
       {{history[0]}, {history[1], history[2], replies[0]}, {history[3]}}},
      {"UTC",
       {"2023-11-14", "2023-11-15"},
       {{history[0], history[1], history[2], replies[0]}, {history[3]}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tz);
    // The zone must be set before the read, because the split into days depends on it.
    use(c.tz);
    auto days = qm::zip::ConversationDays::read(m_dir / "dm-Bob-D1");
    ASSERT_TRUE(days) << days.error().message();
    EXPECT_EQ(days->dates(), c.dates);
    // Stops here on a mismatch, since the loop below uses the index on both lists.
    ASSERT_EQ(days->dates().size(), c.days.size());
    for (std::size_t i = 0; i < c.days.size(); ++i) {
      EXPECT_EQ(days->dayJson(i), dayOf(c.days[i])) << c.dates[i];
    }
    // Four messages in the history and two replies, less the broadcast that is in both, make five
    // in either zone.
    EXPECT_EQ(days->messageCount(), 5u);
    // U1 and U3 each wrote more than once but are listed once.
    EXPECT_EQ(days->writers(), (std::vector<std::string>{"U1", "U2", "U3"}));
    EXPECT_EQ(days->oldestTs(), "1699986599.000100");
  }
}

TEST_F(ZipDays, AFolderWithoutReadableMessagesFails) {
  qmtest::writeFile(m_dir / "dm-Bob-D1/messages.json", "not json");
  auto broken = qm::zip::ConversationDays::read(m_dir / "dm-Bob-D1");
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().message().starts_with((m_dir / "dm-Bob-D1/messages.json").string()))
      << broken.error().message();
  // This folder was never made, so the read fails instead of giving an empty conversation.
  EXPECT_FALSE(qm::zip::ConversationDays::read(m_dir / "dm-Ann-D2"));
}

// The type is the prefix and the id follows the last dash, so "group-dm-mpdm-a--b-1-G02" leaves
// "mpdm-a--b-1" as the name. An empty name is accepted, as in "dm--D06", but an empty id is not,
// as in "dm-x-". The expected list is in order of folder name, not of creation.
TEST(ArchivedConversations, FoldersOfConversationsByTheIdAtTheEnd) {
  qmtest::TempDir dir;
  for (const char* folder :
       {"dm-Bob Stone-D01", "group-dm-mpdm-a--b-1-G02", "private-channel-old-x _archived_-C03",
        "private-channel-a-b-c-C04", "D05", "site", "dm--D06", "dm-x-"}) {
    qmtest::writeFile(dir / folder / "messages.json", "{}");
  }
  // Neither a folder without messages.json nor a plain file with a fitting name counts as a
  // conversation.
  fs::create_directories(dir / "dm-NoMessages-D07");
  qmtest::writeFile(dir / "dm-File-D08", "{}");
  auto found = qm::zip::archivedConversations(dir.path());
  std::vector<std::string> seen;
  for (const auto& c : found) {
    seen.push_back(c.type + "|" + c.name + "|" + c.id + "|" + c.dir);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "dm||D06|dm--D06",
                      "dm|Bob Stone|D01|dm-Bob Stone-D01",
                      "group-dm|mpdm-a--b-1|G02|group-dm-mpdm-a--b-1-G02",
                      "private-channel|a-b-c|C04|private-channel-a-b-c-C04",
                      "private-channel|old-x _archived_|C03|private-channel-old-x _archived_-C03",
                  }));
}

ZipConversation conversation(std::string type, std::string name, std::string id,
                             std::vector<std::string> writers, std::string oldestTs = "") {
  ZipConversation c;
  // The folder name follows the archive's pattern of type, name and id joined by dashes.
  c.folder = {id, type, name, type + "-" + name + "-" + id};
  c.writers = std::move(writers);
  c.oldestTs = std::move(oldestTs);
  return c;
}

// Here created is text, and topic and purpose are raw JSON; the expected files show created as a
// number and the other two as objects.
qm::slack::ConversationRecord listed(std::string id, std::string name, std::string user = "") {
  qm::slack::ConversationRecord r;
  r.id = std::move(id);
  r.name = std::move(name);
  r.user = std::move(user);
  r.created = "1600000000";
  r.creator = "U2";
  r.topic = R"({"value":"t","creator":"U2","last_set":5})";
  r.purpose = R"({"value":"p","creator":"U2","last_set":6})";
  return r;
}

std::string file(const std::vector<std::pair<std::string, std::string>>& files,
                 const std::string& name) {
  for (const auto& [n, text] : files) {
    if (n == name) {
      return text;
    }
  }
  // A missing file is recorded as a failure, so it cannot pass for one with empty text.
  ADD_FAILURE() << "no " << name;
  return "";
}

TEST(TopLevelFiles, ListedConversationsAsSlackListsThemAndTheOthersFromTheArchive) {
  std::vector<ZipConversation> convs = {
      conversation("private-channel", "plans", "C1", {"U1", "U5"}),
      conversation("private-channel", "old _archived_", "C2", {"U3"}, "1500000000.000100"),
      conversation("group-dm", "mpdm-a--b-1", "G1", {"U1", "U2"}),
      conversation("dm", "Bob", "D1", {"U1"}),
      conversation("dm", "Gone", "D2", {"U1", "U4"}, "1400000000.5"),
  };
  SlackSide slack;
  slack.you = "U1";
  // C2 and D2 are left out on purpose, so their entries must be built from the archive alone.
  slack.listed = {{"C1", listed("C1", "plans-renamed")},
                  {"G1", listed("G1", "mpdm-a--b-1")},
                  {"D1", listed("D1", "", "U6")}};
  slack.listed["C1"].isArchived = true;
  // Without a member list, G1 is expected to fall back to the people who wrote, U1 and U2. C1 has
  // a list, so its writer U5 is not shown as a member.
  slack.members = {{"C1", {"U2", "U1"}}}; // G1's members call was refused
  // The order is deliberately not sorted, and U9 takes part in no conversation, so users.json must
  // keep this order and drop U9.
  for (const char* id : {"U6", "U5", "U4", "U3", "U2", "U1", "U9"}) {
    qm::slack::UserRecord u;
    u.id = id;
    // The field "x" is there to show that the record's own JSON is passed on whole.
    u.json = std::string(R"({"id":")") + id + R"(","name":"n","x":[1]})";
    slack.users.push_back(u);
  }
  auto files = qm::zip::topLevelFiles(convs, slack);
  std::vector<std::string> names;
  for (const auto& f : files) {
    names.push_back(f.first);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"channels.json", "groups.json", "mpims.json",
                                             "dms.json", "users.json"}));
  // A file with nothing to list is still made, as an empty array: private channels go to
  // groups.json.
  EXPECT_EQ(file(files, "channels.json"), "[]");
  constexpr auto kNone = R"({"value":"","creator":"","last_set":0})";
  // C1 takes the name Slack lists over the archive's "plans". For C2 the archive mark is cut from
  // the name and sets is_archived, the created time is the whole seconds of its oldest ts, and the
  // writers serve as members.
  EXPECT_EQ(file(files, "groups.json"),
            qm::json::indent(
                std::string("[") +
                R"({"id":"C1","name":"plans-renamed","created":1600000000,"creator":"U2",)"
                R"("is_archived":true,"members":["U2","U1"],)"
                R"("topic":{"value":"t","creator":"U2","last_set":5},)"
                R"("purpose":{"value":"p","creator":"U2","last_set":6}},)"
                // Slack no longer lists it: what the archive knows.
                R"({"id":"C2","name":"old","created":1500000000,"creator":"","is_archived":true,)"
                R"("members":["U3"],"topic":)" +
                kNone + R"(,"purpose":)" + kNone + "}]"));
  EXPECT_EQ(file(files, "mpims.json"),
            qm::json::indent(R"([{"id":"G1","name":"mpdm-a--b-1","created":1600000000,)"
                             R"("creator":"U2","is_archived":false,"members":["U1","U2"],)"
                             R"("topic":{"value":"t","creator":"U2","last_set":5},)"
                             R"("purpose":{"value":"p","creator":"U2","last_set":6}}])"));
  // A direct message pairs you with the partner. For D1 that is the listed user U6, though only U1
  // wrote; for the unlisted D2 it is the other writer, U4.
  EXPECT_EQ(file(files, "dms.json"),
            qm::json::indent(R"([{"id":"D1","created":1600000000,"members":["U1","U6"]},)"
                             R"({"id":"D2","created":1400000000,"members":["U1","U4"]}])"));
  // Everyone who wrote, is a member or a partner, in users.list's order, as it sends them.
  EXPECT_EQ(file(files, "users.json"),
            qm::json::indent(R"([{"id":"U6","name":"n","x":[1]},{"id":"U5","name":"n","x":[1]},)"
                             R"({"id":"U4","name":"n","x":[1]},{"id":"U3","name":"n","x":[1]},)"
                             R"({"id":"U2","name":"n","x":[1]},{"id":"U1","name":"n","x":[1]}])"));
}

// The result runs parallel to the input, one folder for each conversation. The first "plans" keeps
// the name and the second falls back to its id, C2, so the order of the input matters.
TEST(ZipFolders, ADmByIdTheOthersByNameOrByIdWhenTheNameCannotBeAFolder) {
  std::vector<ZipConversation> convs = {
      conversation("dm", "Bob", "D1", {}),
      conversation("private-channel", "plans", "C1", {}),
      conversation("private-channel", "plans", "C2", {}),        // taken
      conversation("private-channel", "users.json", "C3", {}),   // one of the zip's own files
      conversation("private-channel", "..", "C4", {}),           // no plain folder
      conversation("group-dm", "mpdm-a--b-1", "G1", {}),         // listed as a/b below
      conversation("private-channel", "x (archived)", "C5", {}), // the archive's mark goes
  };
  SlackSide slack;
  // The listed name replaces the archive's usable one, and its slash rules it out as a folder, so
  // the id is used.
  slack.listed = {{"G1", listed("G1", "a/b")}};
  EXPECT_EQ(qm::zip::zipFolders(convs, slack),
            (std::vector<std::string>{"D1", "plans", "C2", "C3", "C4", "G1", "x"}));
}

} // namespace
