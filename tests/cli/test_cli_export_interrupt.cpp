// Interrupting `quillmoor export` and running it again: the interrupted run ends with the
// context's error and leaves no done marker and no partial file behind, and the re-run leaves
// the same tree as a run that was never interrupted.
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_cli_export_harness.hpp"

namespace {

using namespace std::chrono_literals;
using exportcli::kGreeting;

// Users looked up in this order: Bob (the DM's partner), Ada (alpha's author), Cy (beta's).
const std::string kThreeConversations = exportcli::fixture(R"json(
  "conversations": [
    {"id": "D01", "is_im": true, "user": "U02BOB",
     "messages": [{"type": "message", "user": "U02BOB", "text": "hi", "ts": "1699999999.000100"}]},
    {"id": "G01", "name": "alpha", "is_private": true,
     "messages": [{"type": "message", "user": "U01ADA", "text": "two files", "ts": "1700000000.000100",
                   "files": [
       {"id": "F1", "name": "one.txt", "url_private": "{{ROOT}}/files-pri/T01-F1/one.txt"},
       {"id": "F2", "name": "two.txt", "url_private": "{{ROOT}}/files-pri/T01-F2/two.txt"}]}]},
    {"id": "G02", "name": "beta", "is_private": true,
     "messages": [{"type": "message", "user": "U03CY", "text": "hello", "ts": "1700000100.000100"}]}
  ],
  "files": {
    "/files-pri/T01-F1/one.txt": {"content": "one"},
    "/files-pri/T01-F2/two.txt": {"content": "two"}
  })json");

const std::string kListed = kGreeting + "listing conversations...\n";
const std::string kFound = kListed + "found 3 conversations\n\n";
const std::string kDm = "[1/3] dm Bob Stone (D01)\n";
const std::string kDmDone = kDm + "    history page 1: 1 messages (total 1)\n"
                                  "    ok: 1 messages, 0 threads, 0 files\n";
const std::string kAlpha = "[2/3] private-channel alpha (G01)\n"
                           "    history page 1: 1 messages (total 1)\n";
const std::string kAlphaDone = kAlpha + "    ok: 1 messages, 0 threads, 2 files\n";
const std::string kBeta = "[3/3] private-channel beta (G02)\n";

std::string waitLine(const std::string& method) {
  return "    rate limited on " + method + "; waiting 1s...\n";
}

// `out` without repeats of its last line when that is a rate-limit line: on a slow machine
// the one-second wait may run out once more before the signal lands.
std::string withoutRepeatedWaits(std::string out) {
  for (const std::string& line : {waitLine("users.info"), waitLine("conversations.history")}) {
    while (out.size() >= 2 * line.size() &&
           out.compare(out.size() - line.size(), line.size(), line) == 0 &&
           out.compare(out.size() - 2 * line.size(), line.size(), line) == 0) {
      out.erase(out.size() - line.size());
    }
  }
  return out;
}

std::vector<std::string> inRoot(const std::vector<std::string>& rels) {
  std::vector<std::string> out = {"quillmoor/"};
  for (const auto& rel : rels) {
    out.push_back("quillmoor/" + rel);
  }
  return out;
}

TEST(CliExportInterrupt, StopsCleanlyAndARerunFinishesTheSameTree) {
  const std::vector<std::string> dmTree = {
      "dm-Bob Stone-D01/", "dm-Bob Stone-D01/_done.json", "dm-Bob Stone-D01/messages.html",
      "dm-Bob Stone-D01/messages.json", "dm-Bob Stone-D01/messages.txt"};
  const std::string a = "private-channel-alpha-G01/";
  const std::vector<std::string> alphaTree = {a,
                                              a + "_done.json",
                                              a + "files/",
                                              a + "files/F1-one.txt",
                                              a + "files/F2-two.txt",
                                              a + "messages.html",
                                              a + "messages.json",
                                              a + "messages.txt"};
  auto plus = [](std::vector<std::string> x, const std::vector<std::string>& y) {
    x.insert(x.end(), y.begin(), y.end());
    return x;
  };

  struct Case {
    std::string name;
    std::function<void(fake::FakeSlack&)> faults;
    std::string interruptWhen;
    int signal;
    std::string out;               // what the interrupted run prints
    std::vector<std::string> tree; // what it leaves in the output root
  } cases[] = {
      // A partner name that could not be looked up must not be saved in place of the name;
      // nothing was written, and the archive folder that the run made is gone again.
      {"during the name look-up of a DM partner",
       [](fake::FakeSlack& s) { s.addFault("users.info", 1, fake::Fault::rateLimited("1")); },
       "rate limited on users.info",
       SIGINT,
       kListed + waitLine("users.info"),
       {}},
      {"during a rate-limit wait of the history",
       [](fake::FakeSlack& s) {
         s.addFaultAlways("conversations.history", fake::Fault::rateLimited("1"));
       },
       "rate limited on conversations.history", SIGINT,
       kFound + kDm + waitLine("conversations.history"), inRoot({"users.json"})},
      {"during a slow download",
       [](fake::FakeSlack& s) { s.addFault("download", 1, fake::Fault::slow(5s)); }, kAlpha, SIGINT,
       kFound + kDmDone + kAlpha, inRoot(plus(dmTree, {a, a + "files/", "users.json"}))},
      // Transcripts written with user ids in place of names must not be marked done.
      {"during a name look-up of a transcript",
       [](fake::FakeSlack& s) { s.addFault("users.info", 3, fake::Fault::rateLimited("1")); },
       "rate limited on users.info", SIGINT,
       kFound + kDmDone + kAlphaDone + kBeta + "    history page 1: 1 messages (total 1)\n" +
           waitLine("users.info"),
       inRoot(plus(plus(dmTree, alphaTree),
                   {"private-channel-beta-G02/", "private-channel-beta-G02/messages.html",
                    "private-channel-beta-G02/messages.json",
                    "private-channel-beta-G02/messages.txt", "users.json"}))},
      {"between conversations",
       [](fake::FakeSlack& s) { s.addFault("conversations.history", 3, fake::Fault::slow(5s)); },
       kAlphaDone, SIGTERM, kFound + kDmDone + kAlphaDone + kBeta,
       inRoot(plus(plus(dmTree, alphaTree), {"users.json"}))},
  };

  exportcli::Workspace ws(kThreeConversations);
  qmtest::TempDir reference;
  auto whole = ws.exportIn(reference.path());
  ASSERT_EQ(whole.status, 0) << whole.out << whole.err;
  auto want = exportcli::snapshot(reference.path());

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    qmtest::TempDir dir;
    ws.server().clearRequests();
    c.faults(ws.server());
    auto r =
        ws.exportIn(dir.path(), {.interruptWhenStdoutHas = c.interruptWhen, .signal = c.signal});
    ws.server().clearFaults();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "error: context canceled\n");
    EXPECT_EQ(withoutRepeatedWaits(r.out), c.out);
    EXPECT_EQ(exportcli::withoutSite(qmtest::listTree(dir.path())), c.tree);

    // A run killed in the middle of a download leaves its temporary behind; the next run of
    // that conversation clears it away.
    const auto alpha = dir.path() / "quillmoor" / a;
    const auto alphaFiles = alpha / "files";
    if (std::filesystem::is_directory(alphaFiles) &&
        !std::filesystem::exists(alpha / "_done.json")) {
      qmtest::writeFile(alphaFiles / ".F1-one.txt.0123456789abcdef.part", "o");
    }
    auto rerun = ws.exportIn(dir.path());
    EXPECT_EQ(rerun.status, 0) << rerun.out << rerun.err;
    EXPECT_EQ(exportcli::snapshot(dir.path()), want);
  }
}

} // namespace
