// The exit status of `export` and `update` and the advice of their summaries: 0 when everything
// is done, 3 when the run went on past a failure (a file that could not be downloaded counts),
// 1 when an interrupt ended it; the summary says which command downloads the failed files, and
// what to run once everything is done.
#include <csignal>
#include <string>

#include <gtest/gtest.h>

#include "test_cli_export_harness.hpp"

namespace {

using exportcli::Workspace;

std::string workspace(bool fileThere) {
  return exportcli::fixture(std::string(R"json(
  "conversations": [
    {"id": "G1", "name": "design", "is_private": true,
     "messages": [{"type": "message", "user": "U01ADA", "text": "plan", "ts": "1700000000.000100",
                   "files": [{"id": "F1", "name": "plan.txt",
                              "url_private": "{{ROOT}}/files-pri/T01-F1/plan.txt"}]}]}
  ],
  "files": {"/files-pri/T01-F1/plan.txt": )json") +
                            (fileThere ? R"({"content": "the plan"})" : R"({"status": 404})") +
                            "}");
}

const std::string kFileHint = "1 files could not be downloaded (listed in quillmoor/errors.log); "
                              "quillmoor update downloads them\n";
const std::string kDoneHint =
    "every conversation was done already; quillmoor update brings in what is new\n";

TEST(CliExitStatus, AFailedFileEndsWith3AndTheSummarySaysWhatDownloadsIt) {
  Workspace ws(workspace(false));
  auto exported = ws.run();
  EXPECT_EQ(exported.status, 3);
  EXPECT_EQ(exported.err, "");
  EXPECT_TRUE(exportcli::withoutElapsed(exported.out)
                  .ends_with("    ok: 1 messages, 0 threads, 0 files\n"
                             "\ndone in T: 1 exported (1 messages), 0 skipped (already done), 0 "
                             "failed\n" +
                             kFileHint))
      << exported.out;

  // export skips the finished conversation: nothing failed, nothing to do.
  auto again = ws.run();
  EXPECT_EQ(again.status, 0);
  EXPECT_TRUE(again.out.ends_with("0 exported (0 messages), 1 skipped (already done), 0 failed\n" +
                                  kDoneHint))
      << again.out;

  auto stillMissing = ws.runIn(ws.dir(), {"update"});
  EXPECT_EQ(stillMissing.status, 3);
  EXPECT_NE(stillMissing.out.find("    file download failed: plan.txt (F1): slack server error: "
                                  "404 Not Found (logged; continuing)\n"
                                  "    up to date\n"),
            std::string::npos)
      << stillMissing.out;
  EXPECT_NE(stillMissing.out.find(" 0 failed\n" + kFileHint + "site written: "), std::string::npos)
      << stillMissing.out;

  ws.server().setFixture(workspace(true));
  auto downloaded = ws.runIn(ws.dir(), {"update"});
  EXPECT_EQ(downloaded.status, 0);
  EXPECT_NE(downloaded.out.find(" 1 new files), 0 exported (0 messages), 0 failed\n"
                                "site written: "),
            std::string::npos)
      << downloaded.out;
  EXPECT_EQ(ws.read("quillmoor/private-channel-design-G1/files/F1-plan.txt"), "the plan");
}

// An interrupt ends `update` as it ends `export`: status 1 and the context's error, no summary.
TEST(CliExitStatus, AnInterruptedUpdateEndsWith1) {
  Workspace ws(workspace(true));
  ASSERT_EQ(ws.run().status, 0);
  ws.server().addFaultAlways("conversations.history", fake::Fault::rateLimited("1"));
  auto r = ws.runIn(ws.dir(), {"update"},
                    {.interruptWhenStdoutHas = "rate limited on", .signal = SIGINT});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "error: context canceled\n");
  EXPECT_EQ(r.out.find("updated in"), std::string::npos) << r.out;
}

} // namespace
