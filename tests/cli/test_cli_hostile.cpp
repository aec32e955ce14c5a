// The program against a hostile server and a hostile admin export: nothing is written outside
// the folders it owns, nothing hangs, nothing grows without bound, and an answer that is not
// Slack's never passes for an empty success.
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>

#include "cli/workspace_cli.hpp"
#include "test_cli_export_harness.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kFailedRetry =
    "failures are listed in quillmoor/errors.log; re-running will retry them\n";

// Two private channels with one message each.
const std::string kTwoChannels = exportcli::fixture(R"json(
  "conversations": [
    {"id": "G1", "name": "one", "is_private": true,
     "messages": [{"type": "message", "user": "U01ADA", "text": "a", "ts": "1700000000.000100"}]},
    {"id": "G2", "name": "two", "is_private": true,
     "messages": [{"type": "message", "user": "U01ADA", "text": "b", "ts": "1700000100.000100"}]}
  ])json");

std::string exportLines(const std::string& first, const std::string& second) {
  return qmcli::kGreeting +
         "listing conversations...\n"
         "found 2 conversations\n\n"
         "[1/2] private-channel one (G1)\n"
         "    FAILED: conversations.history(G1): " +
         first +
         " (logged; continuing)\n"
         "[2/2] private-channel two (G2)\n"
         "    FAILED: conversations.history(G2): " +
         second +
         " (logged; continuing)\n"
         "\ndone in T: 0 exported (0 messages), 0 skipped (already done), 2 failed\n" +
         kFailedRetry;
}

// A proxy's page or an "ok": false without an error code used to become a conversation of no
// messages, marked done for good.
TEST(CliHostile, AnAnswerThatIsNotSlacksIsNeverAnEmptySuccess) {
  exportcli::Workspace ws(kTwoChannels);
  ws.server().addFaultAlways("conversations.history",
                             fake::Fault::raw(R"({"message":"Service Unavailable"})"));
  ws.server().addFault("conversations.history", 2, fake::Fault::raw(R"({"ok":false})"));

  auto r = ws.run();
  EXPECT_EQ(r.status, 3); // went on past failures
  EXPECT_EQ(exportcli::withoutElapsed(r.out),
            exportLines("slack's answer does not say \"ok\": true (not a Web API answer)",
                        "unknown error (slack answered \"ok\": false without an error code)"));
  EXPECT_FALSE(ws.exists("quillmoor/private-channel-one-G1"));
  EXPECT_FALSE(ws.exists("quillmoor/private-channel-two-G2"));

  ws.server().addFaultAlways("users.conversations", fake::Fault::raw(R"({"ok":false})"));
  auto listed = ws.runIn(ws.dir(), {"list"});
  EXPECT_EQ(listed.status, 1);
  EXPECT_EQ(listed.out, qmcli::kGreeting);
  EXPECT_EQ(listed.err, "error: users.conversations: unknown error (slack answered \"ok\": false "
                        "without an error code)\n");
}

// A cursor that comes back had the paging go on for ever, eating memory; an answer that
// inflates to gigabytes killed the process.
TEST(CliHostile, EndlessPagingAndHugeAnswersFailTheirCall) {
  exportcli::Workspace ws(kTwoChannels);
  const std::string loop = R"({"ok":true,"messages":[{"type":"message","text":"x","ts":"1.1"}],)"
                           R"("has_more":true,"response_metadata":{"next_cursor":"again"}})";
  ws.server().addFaultAlways("conversations.history", fake::Fault::raw(loop));
  // 80 MB of JSON that travels as well under a megabyte.
  ws.server().addFault(
      "conversations.history", 3,
      fake::Fault::gzipped(R"({"ok":true,"messages":[)" + std::string(80 << 20, ' ') + "]}"));

  auto r = ws.run({.timeout = 60s});
  EXPECT_EQ(r.status, 3); // went on past failures
  EXPECT_EQ(exportcli::withoutElapsed(r.out),
            qmcli::kGreeting +
                "listing conversations...\n"
                "found 2 conversations\n\n"
                "[1/2] private-channel one (G1)\n"
                "    history page 1: 1 messages (total 1)\n"
                "    history page 2: 1 messages (total 2)\n"
                "    FAILED: conversations.history(G1): slack sent the cursor \"again\" a second "
                "time; the paging would never end (logged; continuing)\n"
                "[2/2] private-channel two (G2)\n"
                "    FAILED: conversations.history(G2): slack's answer is larger than 64 MiB; "
                "refusing it (logged; continuing)\n"
                "\ndone in T: 0 exported (0 messages), 0 skipped (already done), 2 failed\n" +
                kFailedRetry);

  ws.server().addFaultAlways(
      "users.conversations",
      fake::Fault::raw(R"({"ok":true,"channels":[],"response_metadata":{"next_cursor":"c"}})"));
  auto listed = ws.runIn(ws.dir(), {"list"});
  EXPECT_EQ(listed.status, 1);
  EXPECT_EQ(listed.err, "error: users.conversations: slack sent the cursor \"c\" a second time; "
                        "the paging would never end\n");
}

// A name can hold a line feed and a terminal escape; on the terminal and in the log it shows
// escaped, on its own line.
TEST(CliHostile, NamesWithControlCharactersStayOnTheirLine) {
  exportcli::Workspace ws(exportcli::fixture(R"json(
    "conversations": [
      {"id": "G1", "name": "ops\n[2/2] private-channel fake (G9)\u001b[2J", "is_private": true,
       "messages": []}
    ])json"));
  ws.server().addFaultAlways("conversations.history", fake::Fault::slackError("bad\nthing"));
  const std::string name = R"(ops\n[2/2] private-channel fake (G9)\x1b[2J)";

  auto listed = ws.runIn(ws.dir(), {"list"});
  EXPECT_EQ(listed.out, qmcli::kGreeting +
                            "dm (0):\n\ngroup-dm (0):\n\nprivate-channel (1):\n  G1           " +
                            name + "\n\ntotal: 1 conversations\n");

  auto r = ws.run({}, "UTC");
  EXPECT_EQ(exportcli::withoutElapsed(r.out),
            qmcli::kGreeting + "listing conversations...\nfound 1 conversations\n\n" +
                "[1/1] private-channel " + name +
                " (G1)\n"
                "    FAILED: conversations.history(G1): bad\\nthing (logged; continuing)\n"
                "\ndone in T: 0 exported (0 messages), 0 skipped (already done), 1 failed\n" +
                kFailedRetry);
  std::string log = ws.read("quillmoor/errors.log");
  ASSERT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  EXPECT_NE(
      log.find(" private-channel " + name + " (G1): conversations.history(G1): bad\\nthing\n"),
      std::string::npos)
      << log;
}

// The export is someone else's zip: links in it never carry a write elsewhere.
TEST(CliHostile, GetfilesWritesNothingThroughALinkTheExportBrought) {
  wscli::Workspace ws(wscli::fixture(R"("files":{
      "/files-pri/T1-F1/a.txt":{"content":"A","content_type":"text/plain"}})"));
  std::string files = ws.server().rootUrl() + "/files-pri/";
  ws.write("export/general/2021-01-01.json",
           R"([{"files":[{"id":"F1","name":"a.txt","url_private":")" + files +
               R"(T1-F1/a.txt"},{"id":"F2","name":"x\n2021-01-01 forged entry\u001b[31m",)"
               R"("url_private":")" +
               files + R"(T1-F2/missing"}]}])");
  fs::create_directories(ws.dir() / "autostart");

  // A __files that is a link: the command stops before any download.
  fs::create_directory_symlink(ws.dir() / "autostart", ws.dir() / "export/__files");
  auto refused = ws.run({"getfiles", "export"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "error: export/__files is not a plain folder (a link or a file); "
                         "refusing to write through it\n");
  EXPECT_TRUE(fs::is_empty(ws.dir() / "autostart"));
  EXPECT_TRUE(ws.requests("download").empty());

  // Links in place of the log and of a download are replaced, never written through.
  fs::remove(ws.dir() / "export/__files");
  fs::create_directories(ws.dir() / "export/__files");
  ws.write("bashrc", "kept\n");
  ws.write("a-copy", "kept\n");
  fs::create_symlink(ws.dir() / "bashrc", ws.dir() / "export/__files/errors.log");
  fs::create_symlink(ws.dir() / "a-copy", ws.dir() / "export/__files/F1-a.txt");
  auto r = ws.run({"getfiles", "export"});
  EXPECT_EQ(r.status, 3); // went on past failures
  const std::string entry =
      R"(x\n2021-01-01 forged entry\x1b[31m (F2): slack server error: 404 Not Found)";
  EXPECT_NE(r.out.find("  [2/2] FAILED " + entry + "\n"), std::string::npos) << r.out;
  EXPECT_EQ(ws.read("bashrc"), "kept\n");
  EXPECT_EQ(ws.read("a-copy"), "kept\n");
  EXPECT_EQ(ws.read("export/__files/errors.log"), entry + "\n");
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(ws.dir() / "export/__files/F1-a.txt")));
  EXPECT_EQ(ws.read("export/__files/F1-a.txt"), "A");
}

// A FIFO hung the scan for good (signals did not end it), and a link to /dev/zero was read
// until memory ran out.
TEST(CliHostile, GetfilesReadsOnlyPlainDayFiles) {
  wscli::Workspace ws(wscli::fixture(""));
  ws.write("export/general/2021-01-01.json", "[]");
  ASSERT_EQ(::mkfifo((ws.dir() / "export/general/2021-01-02.json").c_str(), 0644), 0);
  fs::create_symlink("/dev/zero", ws.dir() / "export/general/2021-01-03.json");

  auto r = ws.run({"getfiles", "export"}, {.timeout = 20s});
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.substr(0, r.out.find("\nfiles:")),
            qmcli::kGreeting +
                "  skipping export/general/2021-01-02.json: open export/general/2021-01-02.json: "
                "not a regular file\n"
                "  skipping export/general/2021-01-03.json: open export/general/2021-01-03.json: "
                "not a regular file\n"
                "scanned 1 message files, found 0 unique file references\n");
}

} // namespace
