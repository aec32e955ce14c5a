// Interrupting `quillmoor export` and running it again: the interrupted run ends with the
// context's error and leaves no done marker and no partial file behind, and the re-run leaves
// the same tree as a run that was never interrupted.
#include <chrono>
#include <csignal>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "test_cli_export_harness.hpp"

namespace {

using namespace std::chrono_literals;
using exportcli::kGreeting;

const std::string kTwoChannels = exportcli::fixture(R"json(
  "conversations": [
    {"id": "G01", "name": "alpha", "is_private": true,
     "messages": [{"type": "message", "user": "U01ADA", "text": "two files", "ts": "1700000000.000100",
                   "files": [
       {"id": "F1", "name": "one.txt", "url_private": "{{ROOT}}/files-pri/T01-F1/one.txt"},
       {"id": "F2", "name": "two.txt", "url_private": "{{ROOT}}/files-pri/T01-F2/two.txt"}]}]},
    {"id": "G02", "name": "beta", "is_private": true,
     "messages": [{"type": "message", "user": "U02BOB", "text": "hello", "ts": "1700000100.000100"}]}
  ],
  "files": {
    "/files-pri/T01-F1/one.txt": {"content": "one"},
    "/files-pri/T01-F2/two.txt": {"content": "two"}
  })json");

const std::string kStart = kGreeting +
                           "listing conversations...\n"
                           "found 2 conversations\n\n"
                           "[1/2] private-channel alpha (G01)\n";
const std::string kAlphaDone = "    history page 1: 1 messages (total 1)\n"
                               "    ok: 1 messages, 0 threads, 2 files\n";

TEST(CliExportInterrupt, StopsCleanlyAndARerunFinishesTheSameTree) {
  struct Case {
    std::string name;
    std::function<void(fake::FakeSlack&)> faults;
    std::string interruptWhen;
    int signal;
    std::string out; // what the interrupted run prints (a rate-limit line may repeat)
    std::vector<std::string> tree;
  } cases[] = {
      {"during a rate-limit wait of the history",
       [](fake::FakeSlack& s) {
         s.addFaultAlways("conversations.history", fake::Fault::rateLimited("1"));
       },
       "rate limited on conversations.history", SIGINT,
       kStart + "    rate limited on conversations.history; waiting 1s...\n",
       {"quillmoor/", "quillmoor/users.json"}},
      {"during a slow download",
       [](fake::FakeSlack& s) { s.addFault("download", 1, fake::Fault::slow(5s)); },
       "history page 1", SIGINT, kStart + "    history page 1: 1 messages (total 1)\n",
       {"quillmoor/", "quillmoor/private-channel-alpha-G01/",
        "quillmoor/private-channel-alpha-G01/files/", "quillmoor/users.json"}},
      {"between conversations",
       [](fake::FakeSlack& s) {
         s.addFault("conversations.history", 2, fake::Fault::slow(5s));
       },
       "    ok: ", SIGTERM, kStart + kAlphaDone + "[2/2] private-channel beta (G02)\n",
       {"quillmoor/", "quillmoor/private-channel-alpha-G01/",
        "quillmoor/private-channel-alpha-G01/_done.json",
        "quillmoor/private-channel-alpha-G01/files/",
        "quillmoor/private-channel-alpha-G01/files/F1-one.txt",
        "quillmoor/private-channel-alpha-G01/files/F2-two.txt",
        "quillmoor/private-channel-alpha-G01/messages.html",
        "quillmoor/private-channel-alpha-G01/messages.json",
        "quillmoor/private-channel-alpha-G01/messages.txt", "quillmoor/users.json"}},
  };

  exportcli::Workspace ws(kTwoChannels);
  qmtest::TempDir reference;
  auto whole = ws.exportIn(reference.path());
  ASSERT_EQ(whole.status, 0) << whole.out << whole.err;
  auto want = exportcli::snapshot(reference.path());

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    qmtest::TempDir dir;
    ws.server().clearRequests();
    c.faults(ws.server());
    auto r = ws.exportIn(dir.path(), {.interruptWhenStdoutHas = c.interruptWhen,
                                      .signal = c.signal});
    ws.server().clearFaults();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "error: context canceled\n");
    // A slow machine may see the one-second wait run out before the signal lands.
    std::string out = r.out;
    const std::string waitLine = "    rate limited on conversations.history; waiting 1s...\n";
    while (out.size() > 2 * waitLine.size() &&
           out.compare(out.size() - 2 * waitLine.size(), waitLine.size(), waitLine) == 0) {
      out.erase(out.size() - waitLine.size());
    }
    EXPECT_EQ(out, c.out);
    EXPECT_EQ(qmtest::listTree(dir.path()), c.tree);

    auto rerun = ws.exportIn(dir.path());
    EXPECT_EQ(rerun.status, 0) << rerun.out << rerun.err;
    EXPECT_EQ(exportcli::snapshot(dir.path()), want);
  }
}

} // namespace
