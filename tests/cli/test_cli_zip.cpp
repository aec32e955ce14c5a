// `quillmoor zip` end to end: the sample workspace exported, then zipped in the layout of
// Slack's workspace export and read back, and checked against pieces of real exports.
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <simdjson.h>

#include "cli/cli_workspace.hpp"
#include "core/timefmt.hpp"
#include "slack/records.hpp"
#include "support/zip_reader.hpp"

namespace {

namespace fs = std::filesystem;
using qmcli::kGreeting;
using qmcli::Workspace;
using Entries = std::vector<std::pair<std::string, std::string>>;

const std::string kDone = "\nwrote quillmoor/slack-export.zip: 2 private channels, 1 group DMs, "
                          "2 DMs; 32 messages in 6 day files; 5 users\n";

// The sample workspace exported into the workspace's folder.
void exportSample(Workspace& ws) {
  auto r = ws.runIn(ws.dir(), {"export"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  ws.server().clearRequests();
}

std::string content(const Entries& entries, const std::string& name) {
  for (const auto& [n, text] : entries) {
    if (n == name) {
      return text;
    }
  }
  ADD_FAILURE() << "no " << name << " in the zip";
  return "";
}

// The keys of each object of the JSON array `text`, in their order.
std::vector<std::vector<std::string>> keysOf(const std::string& text) {
  simdjson::dom::parser parser;
  std::vector<std::vector<std::string>> out;
  for (auto item : parser.parse(text).get_array()) {
    std::vector<std::string> keys;
    for (auto field : item.get_object()) {
      keys.emplace_back(field.key);
    }
    out.push_back(std::move(keys));
  }
  return out;
}

// The "members" of the entry `id` of the JSON array `text`.
std::vector<std::string> membersOf(const std::string& text, const std::string& id) {
  simdjson::dom::parser parser;
  for (auto item : parser.parse(text).get_array()) {
    if (std::string_view(item["id"]) == id) {
      std::vector<std::string> members;
      for (auto m : item["members"].get_array()) {
        members.emplace_back(std::string_view(m));
      }
      return members;
    }
  }
  ADD_FAILURE() << "no entry " << id;
  return {};
}

// Every message and reply of the archive's messages.json files, by "<conversation id> <ts>", as
// the archive keeps them; of a reply also sent to the channel, the channel's message.
std::map<std::string, std::string> archivedRecords(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (const auto& entry : fs::directory_iterator(root)) {
    fs::path file = entry.path() / "messages.json";
    if (!fs::exists(file)) {
      continue;
    }
    std::string dir = entry.path().filename().string();
    std::string id = dir.substr(dir.rfind('-') + 1);
    auto history = qm::slack::decodeArchivedHistory(qmtest::readFile(file));
    EXPECT_TRUE(history);
    for (const auto& m : history->messages) {
      out.emplace(id + " " + m.ts, m.json);
    }
    for (const auto& [ts, replies] : history->threads) {
      for (const auto& m : replies) {
        out.emplace(id + " " + m.ts, m.json);
      }
    }
  }
  return out;
}

TEST(CliZip, TheArchiveInSlacksLayoutAskingSlackOnlyForWhatTheArchiveLacks) {
  Workspace ws(qmtest::readFile(qmtest::sampleFixture()));
  exportSample(ws);
  auto r = ws.runIn(ws.dir(), {"zip"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, kGreeting +
                       "reading 5 conversations in quillmoor\n"
                       "writing quillmoor/slack-export.zip...\n" +
                       kDone);

  // No history, replies or download: the messages come from the archive.
  std::vector<std::string> asked;
  for (const auto& request : ws.server().requests()) {
    asked.push_back(request.method + (request.params.count("channel") != 0
                                          ? " " + request.params.at("channel")
                                          : ""));
  }
  EXPECT_EQ(asked, (std::vector<std::string>{"auth.test", "users.conversations",
                                             "conversations.members G01MPDM",
                                             "conversations.members C02OLD",
                                             "conversations.members C01SECRET", "users.list"}));

  auto zip = qmtest::readZip(ws.dir() / "quillmoor/slack-export.zip");
  std::vector<std::string> names;
  for (const auto& [name, text] : zip) {
    names.push_back(name);
  }
  EXPECT_EQ(names,
            (std::vector<std::string>{
                "channels.json", "groups.json", "mpims.json", "dms.json", "users.json", "D01BOB/",
                "D01BOB/2023-11-14.json", "D01BOB/2023-11-15.json", "D02NIGHT/",
                "D02NIGHT/2023-07-22.json", "mpdm-ada--bob--cy-1/",
                "mpdm-ada--bob--cy-1/2023-11-14.json", "old-plans/", "old-plans/2023-03-28.json",
                "project-quill/", "project-quill/2023-11-14.json"}));
  EXPECT_EQ(content(zip, "channels.json"), "[]");
  // The members the server lists; a DM's are you and the partner.
  EXPECT_EQ(membersOf(content(zip, "groups.json"), "C01SECRET"),
            (std::vector<std::string>{"U01ADA", "U03CY", "U02BOB"}));
  EXPECT_EQ(membersOf(content(zip, "groups.json"), "C02OLD"),
            (std::vector<std::string>{"U02BOB", "U01ADA"}));
  EXPECT_EQ(membersOf(content(zip, "mpims.json"), "G01MPDM"),
            (std::vector<std::string>{"U01ADA", "U02BOB", "U03CY"}));
  EXPECT_EQ(membersOf(content(zip, "dms.json"), "D02NIGHT"),
            (std::vector<std::string>{"U01ADA", "U04NIGHT"}));
  // The bot wrote in project-quill without being a member: it is among the people too.
  EXPECT_EQ(keysOf(content(zip, "users.json")).size(), 5u);

  // Every message and reply once, each as the archive keeps it.
  const std::map<std::string, std::string> folderIds = {{"D01BOB", "D01BOB"},
                                                        {"D02NIGHT", "D02NIGHT"},
                                                        {"mpdm-ada--bob--cy-1", "G01MPDM"},
                                                        {"old-plans", "C02OLD"},
                                                        {"project-quill", "C01SECRET"}};
  std::map<std::string, std::string> zipped;
  std::size_t count = 0;
  for (const auto& [name, text] : zip) {
    auto slash = name.find('/');
    if (slash == std::string::npos || slash + 1 == name.size()) {
      continue;
    }
    auto page = qm::slack::decodeMessagesPage(R"({"ok":true,"messages":)" + text + "}");
    ASSERT_TRUE(page) << name;
    std::string last;
    for (const auto& m : page->messages) {
      EXPECT_TRUE(last.empty() || qm::tsBefore(last, m.ts)) << name << ": " << m.ts;
      last = m.ts;
      zipped[folderIds.at(name.substr(0, slash)) + " " + m.ts] = m.json;
      ++count;
    }
  }
  EXPECT_EQ(count, 32u);
  EXPECT_EQ(zipped, archivedRecords(ws.dir() / "quillmoor"));

  // The day is the run's local day: at 10:00 UTC, Bob's first message is just after midnight
  // at UTC+14. FILE names the zip.
  r = ws.runIn(ws.dir(), {"zip", "kiritimati.zip"}, {}, "Pacific/Kiritimati");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  auto later = qmtest::readZip(ws.dir() / "kiritimati.zip");
  EXPECT_EQ(content(later, "D01BOB/2023-11-15.json"), content(zip, "D01BOB/2023-11-14.json"));
  EXPECT_EQ(content(later, "D01BOB/2023-11-16.json"), content(zip, "D01BOB/2023-11-15.json"));
}

TEST(CliZip, TheLayoutOfRealSlackExports) {
  Workspace ws(qmtest::readFile(qmtest::sampleFixture()));
  exportSample(ws);
  ASSERT_EQ(ws.runIn(ws.dir(), {"zip"}).status, 0);
  auto zip = qmtest::readZip(ws.dir() / "quillmoor/slack-export.zip");
  const fs::path real = fs::path(QM_TEST_DATA) / "slack_export";

  // A private channel or a group DM has the keys of a public channel of a real export, but for
  // "is_general", which only public channels have; a DM those of a real one.
  auto channelKeys = keysOf(qmtest::readFile(real / "viewer/channels.json")).at(0);
  std::erase(channelKeys, "is_general");
  auto mpimKeys = keysOf(qmtest::readFile(real / "importer/mpims.json")).at(0);
  EXPECT_EQ(mpimKeys, channelKeys);
  for (const auto& keys : keysOf(content(zip, "groups.json"))) {
    EXPECT_EQ(keys, channelKeys);
  }
  for (const auto& keys : keysOf(content(zip, "mpims.json"))) {
    EXPECT_EQ(keys, mpimKeys);
  }
  for (const auto& keys : keysOf(content(zip, "dms.json"))) {
    EXPECT_EQ(keys, keysOf(qmtest::readFile(real / "importer/dms.json")).at(0));
  }
  // A topic and a purpose have the members of a real one.
  simdjson::dom::parser parser;
  auto realChannel = parser.parse(qmtest::readFile(real / "viewer/channels.json")).at(0);
  std::vector<std::string> topicKeys;
  for (auto field : realChannel["topic"].get_object()) {
    topicKeys.emplace_back(field.key);
  }
  simdjson::dom::parser ours;
  for (auto group : ours.parse(content(zip, "groups.json")).get_array()) {
    for (const char* key : {"topic", "purpose"}) {
      std::vector<std::string> keys;
      for (auto field : group[key].get_object()) {
        keys.emplace_back(field.key);
      }
      EXPECT_EQ(keys, topicKeys) << key;
    }
  }
  // A person has every member a real export's person has.
  auto realUser = keysOf(qmtest::readFile(real / "viewer/users.json")).at(0);
  auto ada = keysOf(content(zip, "users.json")).at(0);
  std::set<std::string> adaKeys(ada.begin(), ada.end());
  for (const auto& key : realUser) {
    EXPECT_EQ(adaKeys.count(key), 1u) << key;
  }
  // Day files: <folder>/YYYY-MM-DD.json, as the real one, a list of messages each with the
  // members of a real message and, in a thread, the thread fields importers rebuild it with.
  EXPECT_TRUE(fs::exists(real / "viewer/enrique/2016-01-15.json"));
  const std::regex dayFile(R"([^/]+/\d{4}-\d\d-\d\d\.json)");
  std::set<std::string> threadKeys;
  for (const auto& [name, text] : zip) {
    if (name.find('/') == std::string::npos || name.ends_with('/')) {
      continue;
    }
    EXPECT_TRUE(std::regex_match(name, dayFile)) << name;
    for (const auto& keys : keysOf(text)) {
      std::set<std::string> have(keys.begin(), keys.end());
      EXPECT_EQ(have.count("type") + have.count("ts"), 2u) << name;
      if (have.count("thread_ts") != 0) {
        threadKeys.insert(have.begin(), have.end());
      }
    }
  }
  auto realThread = keysOf(qmtest::readFile(real / "importer/thread_with_broadcast_reply.json"));
  for (const auto& keys : realThread) {
    for (const auto& key : keys) {
      if (key != "channel_name" && key != "root") { // the importer's own, and a broadcast's
        EXPECT_EQ(threadKeys.count(key), 1u) << key;
      }
    }
  }
  EXPECT_EQ(threadKeys.count("reply_count"), 1u);
}

TEST(CliZip, GetfilesOnTheUnzippedZipFindsTheArchivesFiles) {
  Workspace ws(qmtest::readFile(qmtest::sampleFixture()));
  exportSample(ws);
  ASSERT_EQ(ws.runIn(ws.dir(), {"zip"}).status, 0);
  qmtest::unzipTo(ws.dir() / "quillmoor/slack-export.zip", ws.dir() / "unzipped");
  auto r = ws.runIn(ws.dir(), {"getfiles", "unzipped"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;

  std::map<std::string, std::string> archived;
  for (const auto& entry : fs::recursive_directory_iterator(ws.dir() / "quillmoor")) {
    if (entry.is_regular_file() && entry.path().parent_path().filename() == "files") {
      archived[entry.path().filename().string()] = qmtest::readFile(entry.path());
    }
  }
  std::map<std::string, std::string> fetched;
  for (const auto& entry : fs::directory_iterator(ws.dir() / "unzipped/__files")) {
    fetched[entry.path().filename().string()] = qmtest::readFile(entry.path());
  }
  EXPECT_FALSE(archived.empty());
  EXPECT_EQ(fetched, archived);
}

TEST(CliZip, WhatSlackNoLongerListsAndWhatCannotBeRead) {
  Workspace ws(qmtest::readFile(qmtest::sampleFixture()));
  // No archive yet: nothing to zip.
  auto none = ws.runIn(ws.dir(), {"zip"});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.err, "error: quillmoor is not a folder: there is no archive to zip (run export "
                      "first)\n");

  exportSample(ws);
  // Slack lists old-plans no longer (left), and one messages.json is broken.
  ws.server().addFaultAlways(
      "users.conversations",
      fake::Fault::raw(R"({"ok":true,"channels":[{"id":"D01BOB","is_im":true,"user":"U02BOB",)"
                       R"("created":1650000000},{"id":"C01SECRET","name":"project-quill",)"
                       R"("is_private":true,"created":1699939000,"creator":"U01ADA"}],)"
                       R"("response_metadata":{"next_cursor":""}})"));
  ws.write("quillmoor/dm-Night Owl _deactivated_-D02NIGHT/messages.json", "{\"messages\": [");
  auto r = ws.runIn(ws.dir(), {"zip"});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err, "");
  const std::string broken = "quillmoor/dm-Night Owl _deactivated_-D02NIGHT/messages.json";
  EXPECT_TRUE(std::regex_search(
      r.out, std::regex("\n  FAILED dm-Night Owl _deactivated_-D02NIGHT: " + broken +
                        ": [^\n]+ \\(left out of the zip\\)\n")))
      << r.out;
  EXPECT_TRUE(r.out.ends_with(
      "\nwrote quillmoor/slack-export.zip: 2 private channels, 1 group DMs, 1 DMs; 30 messages "
      "in 5 day files; 4 users\n"
      "1 conversations could not be read and are not in the zip; they are listed in "
      "quillmoor/errors.log\n"))
      << r.out;
  EXPECT_NE(ws.read("quillmoor/errors.log").find("zip: dm-Night Owl _deactivated_-D02NIGHT"),
            std::string::npos);

  auto zip = qmtest::readZip(ws.dir() / "quillmoor/slack-export.zip");
  for (const auto& [name, text] : zip) {
    EXPECT_FALSE(name.starts_with("D02NIGHT")) << name;
  }
  // Written from what the archive knows: its name, the people who wrote in it as members.
  simdjson::dom::parser parser;
  bool found = false;
  for (auto group : parser.parse(content(zip, "groups.json")).get_array()) {
    if (std::string_view(group["id"]) != "C02OLD") {
      continue;
    }
    found = true;
    EXPECT_EQ(std::string_view(group["name"]), "old-plans");
    EXPECT_TRUE(bool(group["is_archived"]));
    EXPECT_EQ(simdjson::to_string(group["members"]), R"(["U02BOB"])");
  }
  EXPECT_TRUE(found);
  EXPECT_NE(content(zip, "old-plans/2023-03-28.json"), "");
}

} // namespace
