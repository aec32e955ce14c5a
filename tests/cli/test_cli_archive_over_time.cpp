// An archive kept over time: a conversation is its id, so a channel renamed or archived between
// runs keeps its one folder (renamed, skipped or updated); and a name that could not be looked
// up for a passing reason is never frozen into the archive.
#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_cli_export_harness.hpp"

namespace {

using exportcli::kGreeting;
using exportcli::Workspace;

// Two private channels and a DM. In `later`, design is called design-v2 and ops is archived.
std::string channels(bool later) {
  return exportcli::fixture(std::string(R"json(
  "conversations": [
    {"id": "G1", "name": ")json") +
                            (later ? "design-v2" : "design") + R"json(", "is_private": true,
     "messages": [{"type": "message", "user": "U01ADA", "text": "plans", "ts": "1700000000.000100"}]},
    {"id": "G2", "name": "ops", "is_private": true, "is_archived": )json" +
                            (later ? "true" : "false") + R"json(,
     "messages": [{"type": "message", "user": "U03CY", "text": "deploy", "ts": "1700000100.000100"}]},
    {"id": "D1", "is_im": true, "user": "U02BOB",
     "messages": [{"type": "message", "user": "U02BOB", "text": "hi", "ts": "1700000200.000100"}]}
  ])json");
}

// The archive's files and contents, without errors.log and the export times.
std::map<std::string, std::string> archive(const std::filesystem::path& dir) {
  auto out = exportcli::snapshot(dir / "quillmoor");
  out.erase("errors.log");
  return out;
}

// The conversation folders of the archive.
std::vector<std::string> folders(const std::filesystem::path& dir) {
  std::vector<std::string> out;
  for (const auto& rel : exportcli::withoutSite(qmtest::listTree(dir))) {
    if (rel.back() == '/' && std::count(rel.begin(), rel.end(), '/') == 2) {
      out.push_back(rel);
    }
  }
  return out;
}

std::string withoutTimes(const std::string& out) {
  static const std::regex elapsed(R"(\n(done|updated) in [0-9hms.]+: )");
  return std::regex_replace(out, elapsed, "\n$1 in T: ");
}

const std::string kRenamed =
    "renamed quillmoor/private-channel-design-G1 to quillmoor/private-channel-design-v2-G1\n"
    "renamed quillmoor/private-channel-ops-G2 to quillmoor/private-channel-ops _archived_-G2\n";

// Renamed by `export` (which then skips the finished conversations without a history call) or
// by `update` (which brings them up to date under their new names): either way one folder per
// conversation, the site without the old pages, and in the end what a fresh export writes now.
TEST(CliArchiveOverTime, ARenamedOrArchivedChannelKeepsItsOneFolder) {
  for (const char* first : {"export", "update"}) {
    SCOPED_TRACE(first);
    Workspace ws(channels(false));
    ASSERT_EQ(ws.run().status, 0);
    ASSERT_TRUE(ws.exists("quillmoor/site/private-channel-design-G1.html"));
    ws.server().setFixture(channels(true));
    ws.server().clearRequests();

    auto r = ws.runIn(ws.dir(), {first});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string listed =
        kGreeting + "listing conversations...\nfound 3 conversations\n\n" + kRenamed;
    if (std::string(first) == "export") {
      EXPECT_EQ(withoutTimes(r.out),
                listed + "\ndone in T: 0 exported (0 messages), 3 skipped (already done), 0 "
                         "failed\n"
                         "every conversation was done already; quillmoor update brings in what "
                         "is new\n");
      EXPECT_EQ(ws.requests("conversations.history").size(), 0u);
      // The names inside follow with the next update.
      r = ws.runIn(ws.dir(), {"update"});
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.out.find("renamed"), std::string::npos) << r.out;
    } else {
      EXPECT_NE(r.out.find(listed + "[1/3] private-channel design-v2 (G1)\n"
                                    "    history page 1: 1 messages (total 1)\n"
                                    "    updated: 0 new messages, 0 changed messages, 0 changed "
                                    "threads, 0 new files\n"
                                    "[2/3] private-channel ops (archived) (G2)\n"),
                std::string::npos)
          << r.out;
    }
    EXPECT_EQ(folders(ws.dir()),
              (std::vector<std::string>{"quillmoor/dm-Bob Stone-D1/",
                                        "quillmoor/private-channel-design-v2-G1/",
                                        "quillmoor/private-channel-ops _archived_-G2/"}));
    EXPECT_FALSE(ws.exists("quillmoor/site/private-channel-design-G1.html"));
    EXPECT_FALSE(ws.exists("quillmoor/site/data/private-channel-design-G1.json"));
    EXPECT_FALSE(ws.exists("quillmoor/site/data/private-channel-design-G1.1.js"));
    EXPECT_EQ(ws.read("quillmoor/index.html").find("private-channel-design-G1"), std::string::npos);

    qmtest::TempDir fresh;
    ASSERT_EQ(ws.exportIn(fresh.path()).status, 0);
    EXPECT_EQ(archive(ws.dir()), archive(fresh.path()));
  }
}

// A lookup that failed for a passing reason (a 500 for the DM's partner, a cut connection for
// the author of a channel's message, and again when the transcript tries once more) is not
// saved and leaves its conversation not done; the next run does it again, with the name.
TEST(CliArchiveOverTime, ANameThatFailedToResolveIsNotFrozen) {
  Workspace ws(channels(false));
  ws.server().addFault("users.info", 1, fake::Fault::httpStatus(500)); // Bob, the DM's partner
  ws.server().addFault("users.info", 3, fake::Fault::cutOff());        // Cy, in ops (Ada is 2)
  ws.server().addFault("users.info", 4, fake::Fault::httpStatus(503)); // Cy, tried once more
  auto r = ws.run();
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("[2/3] private-channel ops (G2)\n"
                       "    history page 1: 1 messages (total 1)\n"
                       "    FAILED: users.info(U03CY): slack server error: 503 Service "
                       "Unavailable (logged; continuing)\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("[3/3] dm U02BOB (D1)\n"
                       "    FAILED: users.info(U02BOB): slack server error: 500 Internal Server "
                       "Error (logged; continuing)\n"
                       "\ndone in "),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("1 exported (1 messages), 0 skipped (already done), 2 failed\n"
                       "failures are listed in quillmoor/errors.log; re-running will retry them\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(ws.read("quillmoor/users.json"), "{\n  \"U01ADA\": \"Ada\"\n}");
  EXPECT_FALSE(ws.exists("quillmoor/private-channel-ops-G2/_done.json"));
  EXPECT_FALSE(ws.exists("quillmoor/dm-U02BOB-D1"));
  EXPECT_EQ(ws.requests("conversations.history").size(), 2u); // none for the DM
  EXPECT_EQ(ws.requests("users.info").size(), 4u);

  ws.server().clearFaults();
  ws.server().clearRequests();
  auto again = ws.run();
  EXPECT_EQ(again.status, 0) << again.out;
  EXPECT_NE(again.out.find("1 skipped (already done), 0 failed\n"), std::string::npos) << again.out;
  EXPECT_EQ(ws.read("quillmoor/users.json"),
            "{\n  \"U01ADA\": \"Ada\",\n  \"U02BOB\": \"Bob Stone\",\n  \"U03CY\": \"Cy\"\n}");
  EXPECT_NE(ws.read("quillmoor/private-channel-ops-G2/messages.txt").find("] Cy: deploy"),
            std::string::npos);
  EXPECT_TRUE(ws.exists("quillmoor/dm-Bob Stone-D1/_done.json"));

  qmtest::TempDir fresh;
  ASSERT_EQ(ws.exportIn(fresh.path()).status, 0);
  EXPECT_EQ(archive(ws.dir()), archive(fresh.path()));
}

} // namespace
