// `quillmoor update` end to end against the fake server: what it fetches again, what it keeps,
// what it writes, and that an archive it brought up to date is what a fresh export writes now
// plus what Slack has deleted since.
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_cli_export_harness.hpp"

namespace {

namespace fs = std::filesystem;
using exportcli::Workspace;

std::string msg(const std::string& ts, const std::string& text, const std::string& more = "") {
  return R"({"type":"message","user":"U02BOB","ts":")" + ts + R"(","text":")" + text + "\"" + more +
         "}";
}

std::string parent(const std::string& ts, const std::string& text, int replies,
                   const std::string& latest) {
  return msg(ts, text,
             R"(,"thread_ts":")" + ts + R"(","reply_count":)" + std::to_string(replies) +
                 R"(,"latest_reply":")" + latest + "\"");
}

std::string reply(const std::string& parentTs, const std::string& ts, const std::string& text) {
  return msg(ts, text, R"(,"thread_ts":")" + parentTs + "\"");
}

std::string list(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    out += (i ? "," : "") + items[i];
  }
  return out + "]";
}

const std::string kFile = R"(,"files":[{"id":"F1","name":"plan.txt","mimetype":"text/plain",)"
                          R"("url_private":"{{ROOT}}/files-pri/T01-F1/plan.txt"}])";

// One state of the workspace: a private channel with two threads and a file, and a DM. `v`
// picks what Slack holds: 1 at the export; 2 after people wrote, edited and replied (nothing
// deleted); 3 after that, a message and a reply deleted.
std::string workspace(int v, bool fileThere) {
  std::string m1 = v == 1 ? msg("1700000000.000100", "first")
                          : msg("1700000000.000100", "first, edited",
                                R"(,"edited":{"user":"U02BOB","ts":"1700000500.000000"})");
  std::string t = v == 1 ? parent("1700000100.000100", "thread", 2, "1700000102.000100")
                         : parent("1700000100.000100", "thread", 3, "1700000103.000100");
  std::vector<std::string> threadT = {t, reply("1700000100.000100", "1700000101.000100", "r1"),
                                      reply("1700000100.000100", "1700000102.000100", "r2")};
  if (v >= 2) {
    threadT.push_back(reply("1700000100.000100", "1700000103.000100", "r3"));
  }
  if (v == 3) {
    threadT.erase(threadT.begin() + 1); // r1 deleted
  }
  std::string u = parent("1700000300.000100", "quiet thread", 1, "1700000301.000100");
  std::vector<std::string> messages = {m1, t};
  if (v != 3) {
    messages.push_back(msg("1700000200.000100", "with a file", kFile)); // deleted in 3
  }
  messages.push_back(u);
  if (v >= 2) {
    messages.push_back(msg("1700000400.000100", "new one"));
  }
  std::string file =
      fileThere ? R"({"content":"the plan","content_type":"text/plain"})" : R"({"status":404})";
  return exportcli::fixture(
      R"("conversations": [
        {"id": "G1", "name": "design", "is_private": true,
         "messages": )" +
      list(messages) + R"(,
         "replies": {"1700000100.000100": )" +
      list(threadT) + R"(,
                     "1700000300.000100": )" +
      list({u, reply("1700000300.000100", "1700000301.000100", "u1")}) + R"(}},
        {"id": "D1", "is_im": true, "user": "U02BOB",
         "messages": [{"type":"message","user":"U01ADA","ts":"1700000000.000200","text":"hi"}]}
      ],
      "files": {"/files-pri/T01-F1/plan.txt": )" +
      file + "}");
}

// Every file of the output root with its time of last change.
std::map<std::string, fs::file_time_type> times(const fs::path& root) {
  std::map<std::string, fs::file_time_type> out;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    out[entry.path().string()] = entry.last_write_time();
  }
  return out;
}

std::size_t count(const std::vector<fake::Request>& requests, const std::string& method) {
  std::size_t n = 0;
  for (const auto& r : requests) {
    n += r.method == method ? 1 : 0;
  }
  return n;
}

// The output root without the error log (which only the runs with failures wrote to).
std::map<std::string, std::string> archive(const fs::path& dir) {
  auto out = exportcli::snapshot(dir / "quillmoor");
  out.erase("errors.log");
  return out;
}

TEST(CliUpdate, NothingChangedCostsOnlyTheListingAndHistoryAndWritesNothing) {
  Workspace ws(workspace(1, true));
  ASSERT_EQ(ws.run().status, 0);
  auto before = times(ws.dir() / "quillmoor");
  auto snapshot = archive(ws.dir());
  ws.server().clearRequests();

  auto r = ws.runIn(ws.dir(), {"update"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(std::regex_replace(r.out, std::regex(R"(\nupdated in [0-9hms.]+: )"), "\nupdated: "),
            exportcli::kGreeting +
                "listing conversations...\nfound 2 conversations\n\n"
                "[1/2] private-channel design (G1)\n"
                "    history page 1: 4 messages (total 4)\n"
                "    up to date\n"
                "[2/2] dm Bob Stone (D1)\n"
                "    history page 1: 1 messages (total 1)\n"
                "    up to date\n"
                "\nupdated: 2 up to date, 0 updated (0 new messages, 0 changed threads, 0 new "
                "files), 0 exported (0 messages), 0 failed\n"
                "site written: open quillmoor/index.html in a browser\n");
  std::vector<std::string> methods;
  for (const auto& request : ws.server().requests()) {
    methods.push_back(request.method + (request.params.count("limit")
                                            ? " limit=" + request.params.at("limit")
                                            : ""));
  }
  EXPECT_EQ(methods, (std::vector<std::string>{"auth.test", "users.conversations limit=200",
                                               "conversations.history limit=999",
                                               "conversations.history limit=999"}));
  EXPECT_EQ(times(ws.dir() / "quillmoor"), before);
  EXPECT_EQ(archive(ws.dir()), snapshot);
}

// New messages, an edit, a new reply and a file that failed before: the updated archive is
// what a fresh export writes now, with a replies call only for the thread that changed.
TEST(CliUpdate, BringsTheArchiveToWhatAFreshExportWritesNow) {
  Workspace ws(workspace(1, false));
  ASSERT_EQ(ws.run().status, 3); // the file failed
  EXPECT_NE(ws.read("quillmoor/private-channel-design-G1/_done.json").find("file_errors"),
            std::string::npos);

  ws.server().setFixture(workspace(2, true));
  ws.server().clearRequests();
  auto r = ws.runIn(ws.dir(), {"update"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("[1/2] private-channel design (G1)\n"
                       "    history page 1: 5 messages (total 5)\n"
                       "    thread 1700000100.000100: 3 replies\n"
                       "    updated: 2 new messages, 2 changed messages, 1 changed threads, 1 new "
                       "files\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(count(ws.server().requests(), "conversations.replies"), 1u);
  EXPECT_EQ(ws.requests("conversations.replies").at(0).params.at("ts"), "1700000100.000100");
  EXPECT_EQ(count(ws.server().requests(), "download"), 1u);

  qmtest::TempDir fresh;
  ASSERT_EQ(ws.exportIn(fresh.path()).status, 0);
  EXPECT_EQ(archive(ws.dir()), archive(fresh.path()));
}

// What Slack deleted since stays in the archive, in its place.
TEST(CliUpdate, KeepsWhatSlackDeleted) {
  Workspace ws(workspace(2, true));
  ASSERT_EQ(ws.run().status, 0);
  const std::string json = "quillmoor/private-channel-design-G1/messages.json";
  std::string before = ws.read(json);

  ws.server().setFixture(workspace(3, true));
  auto r = ws.runIn(ws.dir(), {"update"});
  EXPECT_EQ(r.status, 0);
  // A deleted message and a deleted reply change nothing: the archive still has both.
  EXPECT_NE(r.out.find("[1/2] private-channel design (G1)\n"
                       "    history page 1: 4 messages (total 4)\n"
                       "    up to date\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(ws.read(json), before);

  // A later change writes the archive again; what was deleted stays in its place.
  std::string v4 = workspace(3, true);
  v4.replace(v4.find("\"new one\""), 9, "\"new one!\"");
  ws.server().setFixture(v4);
  ASSERT_EQ(ws.runIn(ws.dir(), {"update"}).status, 0);
  std::string after = ws.read(json);
  EXPECT_NE(after, before);
  auto at = [&](const std::string& text) { return after.find(text); };
  EXPECT_LT(at("\"first, edited\""), at("\"with a file\""));
  EXPECT_LT(at("\"with a file\""), at("\"quiet thread\""));
  EXPECT_LT(at("\"r1\""), at("\"r2\""));
  EXPECT_LT(at("\"r2\""), at("\"r3\""));
  EXPECT_NE(at("\"new one!\""), std::string::npos);
  EXPECT_NE(ws.read("quillmoor/private-channel-design-G1/messages.txt").find("with a file"),
            std::string::npos);
}

// An update cut short leaves new files beside the old ones: with its marker they are all
// whole and are put in place; without it they are dropped. Either way the folder is one
// update's, never a mix.
TEST(CliUpdate, FinishesOrDropsWhatAnInterruptedUpdateLeft) {
  Workspace ws(workspace(1, true));
  ASSERT_EQ(ws.run().status, 0);
  const std::string dir = "quillmoor/private-channel-design-G1/";
  auto snapshot = archive(ws.dir());

  ws.write(dir + "messages.txt.new", "half of an update\n");
  auto r = ws.runIn(ws.dir(), {"update"});
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(ws.exists(dir + "messages.txt.new"));
  EXPECT_EQ(archive(ws.dir()), snapshot);

  std::map<std::string, std::string> next;
  for (const char* name : {"messages.json", "messages.txt", "messages.html", "_done.json"}) {
    next[name] = ws.read(dir + name) + "\n";
    ws.write(dir + name + ".new", next[name]);
  }
  ws.write(dir + "_update.json", "{}");
  ASSERT_EQ(ws.runIn(ws.dir(), {"update"}).status, 0);
  EXPECT_FALSE(ws.exists(dir + "_update.json"));
  for (const auto& [name, text] : next) {
    EXPECT_FALSE(ws.exists(dir + name + ".new")) << name;
    EXPECT_EQ(ws.read(dir + name), text) << name;
  }
}

} // namespace
