// Choosing what to save: `export` and `update` take conversations by id or by name as `list`
// prints them, and work on those alone, in that order; `fetch` takes a name too. An argument
// that names no conversation, or several, ends the command before any history call.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_cli_export_harness.hpp"

namespace {

using exportcli::kGreeting;
using exportcli::Workspace;

// Two people called Sam, Bob, and a private channel.
const std::string kWorkspace = R"json({"token":"xoxp-test",
  "auth":{"user":"ada","team":"Example Co","user_id":"U01ADA","team_id":"T01"},
  "users":[
    {"id":"U01ADA","name":"ada","profile":{"display_name":"Ada"}},
    {"id":"U02BOB","name":"bob","real_name":"Bob Stone","profile":{"display_name":""}},
    {"id":"U04SAM","name":"sam","profile":{"display_name":"Sam"}},
    {"id":"U05SAM","name":"sam2","profile":{"display_name":"Sam"}}],
  "conversations": [
    {"id": "D1", "is_im": true, "user": "U02BOB",
     "messages": [{"type": "message", "user": "U02BOB", "text": "hi", "ts": "1700000000.000100"}]},
    {"id": "D4", "is_im": true, "user": "U04SAM", "messages": []},
    {"id": "D5", "is_im": true, "user": "U05SAM", "messages": []},
    {"id": "G1", "name": "design", "is_private": true,
     "messages": [{"type": "message", "user": "U01ADA", "text": "plans", "ts": "1700000100.000100"}]}
  ]})json";

// Requests come back in the order they are listed by the workspace, so the result shows the order
// of work as well as the selection. It covers what was recorded since the last clearRequests(). A
// history call without a channel parameter makes at() throw, which fails the test.
std::vector<std::string> historyChannels(const Workspace& ws) {
  std::vector<std::string> out;
  for (const auto& r : ws.requests("conversations.history")) {
    out.push_back(r.params.at("channel"));
  }
  return out;
}

TEST(CliChoose, ExportAndUpdateOnlyTheChosenInTheirOrder) {
  Workspace ws(kWorkspace);
  // The arguments mix names and an id and run against the listing order (D1, D4, D5, G1), so
  // keeping the listing's order would show up as a failure. One Sam has to be given by id, since
  // the name alone matches two DMs.
  auto r = ws.runIn(ws.dir(), {"export", "design", "D5", "Bob Stone"});
  EXPECT_EQ(r.status, 0) << r.err;
  // "found 4" counts the whole listing, while the [n/3] positions count the chosen conversations.
  // The 2 messages of the summary are 1 from G1, 0 from D5 and 1 from D1.
  EXPECT_EQ(exportcli::withoutElapsed(r.out),
            kGreeting +
                "listing conversations...\n"
                "found 4 conversations, 3 chosen\n\n"
                "[1/3] private-channel design (G1)\n"
                "    history page 1: 1 messages (total 1)\n"
                "    ok: 1 messages, 0 threads, 0 files\n"
                "[2/3] dm Sam (D5)\n"
                "    history page 1: 0 messages (total 0)\n"
                "    ok: 0 messages, 0 threads, 0 files\n"
                "[3/3] dm Bob Stone (D1)\n"
                "    history page 1: 1 messages (total 1)\n"
                "    ok: 1 messages, 0 threads, 0 files\n"
                "\ndone in T: 3 exported (2 messages), 0 skipped (already done), 0 failed\n");
  EXPECT_EQ(historyChannels(ws), (std::vector<std::string>{"G1", "D5", "D1"}));
  // D4 has the same display name as D5, so its folder would appear if the id were turned into a
  // name before matching.
  EXPECT_FALSE(ws.exists("quillmoor/dm-Sam-D4"));

  // Without this the calls of the export (G1, D5, D1) would still stand in front of those of the
  // update.
  ws.server().clearRequests();
  // D4 was not exported before: update takes a chosen conversation that has no folder yet, and
  // works on it in its place in the argument order.
  auto u = ws.runIn(ws.dir(), {"update", "D4", "design"});
  EXPECT_EQ(u.status, 0) << u.err;
  EXPECT_NE(u.out.find("found 4 conversations, 2 chosen\n\n[1/2] dm Sam (D4)\n"), std::string::npos)
      << u.out;
  EXPECT_NE(u.out.find("[2/2] private-channel design (G1)\n"), std::string::npos) << u.out;
  EXPECT_EQ(historyChannels(ws), (std::vector<std::string>{"D4", "G1"}));
}

// Nothing is asked of the history and nothing is written, in an archive or a fresh folder.
TEST(CliChoose, AnArgumentThatNamesNoneOrSeveralFailsBeforeAnyHistoryCall) {
  Workspace ws(kWorkspace);
  // A finished export gives the later comparison something to protect: any file that a failing
  // command adds, changes or removes makes the snapshots differ.
  ASSERT_EQ(ws.runIn(ws.dir(), {"export", "design"}).status, 0);
  auto archive = exportcli::snapshot(ws.dir());
  qmtest::TempDir fresh;
  // In the first case "design" does match, yet one bad argument stops the whole command. The
  // archived label fails because design is not archived in this fixture, so the listing prints it
  // without that suffix.
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"export", "design", "Nobody"},
       "error: \"Nobody\" names no conversation (quillmoor list shows their names and ids)\n"},
      {{"update", "Sam"},
       "error: \"Sam\" names 2 conversations (D4, D5); choose one by its id "
       "(quillmoor list shows them)\n"},
      {{"export", "design (archived)"},
       "error: \"design (archived)\" names no conversation "
       "(quillmoor list shows their names and ids)\n"},
      {{"fetch", "Sam"},
       "error: \"Sam\" names 2 conversations (D4, D5); choose one by its id "
       "(quillmoor list shows them)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    // Both places must give the same status and message, so the check on the arguments does not
    // depend on an archive being there.
    for (const auto& dir : {ws.dir(), fresh.path()}) {
      ws.server().clearRequests();
      auto r = ws.runIn(dir, c.args);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, c.err);
      EXPECT_EQ(ws.requests("conversations.history").size(), 0u);
    }
    EXPECT_EQ(exportcli::snapshot(ws.dir()), archive);
    // The fresh folder is shared by the four cases, so it has to stay empty through all of them;
    // not even the output root may be created.
    EXPECT_EQ(qmtest::listTree(fresh.path()), std::vector<std::string>{});
  }
}

TEST(CliChoose, FetchTakesANameAsListPrintsIt) {
  Workspace ws(kWorkspace);
  auto r = ws.runIn(ws.dir(), {"fetch", "Bob Stone"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The raw output goes to a folder named by the id alone, even when the argument was a name,
  // unlike the type-name-id folders of export.
  EXPECT_NE(r.out.find("raw JSON written to quillmoor/D1/messages.json\n"), std::string::npos)
      << r.out;
  EXPECT_EQ(historyChannels(ws), std::vector<std::string>{"D1"});
  // An id is taken as it is, without the listing.
  ws.server().clearRequests();
  ASSERT_EQ(ws.runIn(ws.dir(), {"fetch", "G1"}).status, 0);
  // users.conversations is the listing call, which a name needs in order to be matched to an id.
  EXPECT_EQ(ws.requests("users.conversations").size(), 0u);
  EXPECT_TRUE(ws.exists("quillmoor/G1/messages.json"));
}

} // namespace
