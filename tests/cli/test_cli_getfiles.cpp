/*
 * Runs the getfiles command on small export trees and compares its exit status, its output, the
 * files on disk and the requests the fake server recorded. Tests that reach the scan build day
 * files from ref() and day() with URLs on the workspace's own server, so the Workspace has to
 * exist before the export is written. The expected stdout is put together from kGreeting, the scan
 * line, the per-file lines, summary() and, after failures, kRetryLine. Expected statuses are 0
 * without failures, 3 after going on past them and 1 when the run stops.
 */
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "cli/workspace_cli.hpp"

using wscli::kGreeting;
using wscli::Workspace;

namespace fs = std::filesystem;

namespace {

// A file reference of a day file; `more` adds members such as "is_external".
std::string ref(const std::string& id, const std::string& name, const std::string& url,
                const std::string& more = "") {
  // Values are pasted in unescaped, so they must already be valid inside a JSON string. `more` has
  // to bring its own leading comma.
  std::string out = R"({"id":")" + id + R"(","name":")" + name + "\"";
  // An empty URL leaves the member out altogether; F06 and the first F09 below rely on that.
  if (!url.empty()) {
    out += R"(,"url_private":")" + url + "\"";
  }
  return out + more + "}";
}

// A day file: one message without files, one with `refs`.
std::string day(const std::vector<std::string>& refs) {
  std::string out = R"([{"type":"message","text":"hi"},{"type":"message","files":[)";
  for (std::size_t i = 0; i < refs.size(); ++i) {
    out += (i ? "," : "") + refs[i];
  }
  return out + "]}]";
}

// The four counts add up to the unique references found: 5 + 1 + 5 + 4 = 15 in the first test. The
// path is fixed, so the export folder must be called export.
std::string summary(int downloaded, int present, int unavailable, int failed) {
  return fmt::format("\nfiles: {} downloaded, {} already present, {} unavailable "
                     "(external/deleted/hidden), {} failed\nsaved under export/__files\n",
                     downloaded, present, unavailable, failed);
}

// Expected after summary() when the failed count is above zero; with 0 failed the output ends at
// the "saved under" line.
const std::string kRetryLine =
    "failures listed in export/__files/errors.log; re-running will retry them\n";

} // namespace

// Of the 15 ids, F01, F02, F11, F16 and F17 are downloaded, F18 is present, F03 to F06 and F09 are
// unavailable, and "..", F07, F14 and F15 fail. The reference with an empty id is not counted.
TEST(CliGetfiles, DownloadsEachReferencedFileOnce) {
  // The server would answer for evil.txt and for F18 too, so a run that wrongly asked for them
  // would show in the counts and the request list.
  Workspace ws(wscli::fixture(R"("files":{
    "/files-pri/T1-F01/download/a.txt":{"content":"A","content_type":"text/plain"},
    "/files-pri/T1-F02/photo.png":{"content":"PNG","content_type":"image/png"},
    "/files-pri/T1-F07/missing.txt":{"status":404},
    "/files-pri/T1-F11/deep.bin":{"content":"DEEP"},
    "/files-pri/T1-F15/signin.txt":{"content":"<html>sign in</html>","content_type":"text/html"},
    "/files-pri/T1-F16/page.html":{"content":"<html>page</html>","content_type":"text/html"},
    "/files-pri/T1-F17/empty.txt":{"content":"now full"},
    "/files-pri/T1-F18/kept.txt":{"content":"new"},
    "/files-pri/evil.txt":{"content":"evil"}})"));
  std::string files = ws.server().rootUrl() + "/files-pri/";

  // The top level holds the export's own lists, which are never read.
  ws.write("export/channels.json", day({ref("F00", "top.txt", files + "T1-F00/top.txt")}));
  // F01 carries two URLs, and just the url_private_download one is served: the file arrives only
  // if that one is preferred.
  ws.write("export/general/2021-01-01.json",
           day({ref("F01", "a.txt", files + "T1-F01/a.txt",
                    R"(,"url_private_download":")" + files + "T1-F01/download/a.txt\""),
                ref("F02", "photo.png", files + "T1-F02/photo.png"),
                ref("F03", "ext.txt", files + "x", R"(,"is_external":true)"),
                ref("F04", "gone.txt", files + "x", R"(,"mode":"tombstone")"),
                ref("F05", "hidden.txt", files + "x", R"(,"mode":"hidden_by_limit")"),
                ref("F06", "nourl.txt", ""), ref("F09", "first.txt", ""),
                ref("", "noid.txt", files + "x"), ref("..", "evil.txt", files + "evil.txt")}));
  // F02 comes up again under another name and URL. The first reference wins, so it is saved as
  // F02-photo.png and other.png is not requested.
  ws.write("export/general/2021-01-02.json",
           day({ref("F02", "other.png", files + "T1-F02/other.png"),
                ref("F07", "missing.txt", files + "T1-F07/missing.txt")}));
  fs::create_symlink("nowhere", ws.dir() / "export/general/dangling.json");
  // F09 had no URL in general, and this later reference does not supply one: the id stays
  // unavailable. F15 and F16 both arrive as text/html, but only F15, named .txt, is taken for a
  // sign-in page.
  ws.write("export/random/2021-01-01.json",
           day({ref("F09", "second.txt", files + "T1-F09/second.txt"),
                ref("F14", "foreign.txt", "https://files.example.net/F14/foreign.txt"),
                ref("F15", "signin.txt", files + "T1-F15/signin.txt"),
                ref("F16", "page.html", files + "T1-F16/page.html")}));
  // Neither this file nor object.json is among the 4 scanned: the suffix is matched by case, and a
  // top-level object instead of an array is passed over without a "skipping" line.
  ws.write("export/random/UPPER.JSON", day({ref("F10", "upper.txt", files + "x")}));
  ws.write("export/random/object.json", R"({"files":[{"id":"F12","url_private":"x"}]})");
  ws.write("export/random/notes/deep.json",
           day({ref("F11", "deep.bin", files + "T1-F11/deep.bin"),
                ref("F17", "empty.txt", files + "T1-F17/empty.txt"),
                ref("F18", "kept.txt", files + "T1-F18/kept.txt")}));
  // An empty file does not pass for a finished download and is fetched again, while F18 keeps its
  // content although the server holds another.
  ws.write("export/__files/F17-empty.txt", "");
  ws.write("export/__files/F18-kept.txt", "kept");

  auto r = ws.run({"getfiles", "export"});
  EXPECT_EQ(r.status, 3); // went on past failures
  EXPECT_EQ(r.err, "");
  // Each failure: its position among the 15 ids, and its text in the log.
  std::pair<int, std::string> failures[] = {
      {1, "evil.txt (..): unsafe file id \"..\": it cannot be used as a name on disk"},
      {8, "missing.txt (F07): slack server error: 404 Not Found"},
      {11, "foreign.txt (F14): refusing to send the token to https://files.example.net: not a "
           "Slack host"},
      {12, "signin.txt (F15): slack answered with its sign-in page instead of the file (does "
           "the token have the files:read scope?)"},
  };
  std::string failedLines;
  std::string log;
  for (const auto& [n, text] : failures) {
    failedLines += fmt::format("  [{}/15] FAILED {}\n", n, text);
    log += text + "\n";
  }
  EXPECT_EQ(r.out, kGreeting +
                       "  skipping export/general/dangling.json: open export/general/"
                       "dangling.json: not a regular file\n"
                       "scanned 4 message files, found 15 unique file references\n" +
                       failedLines + summary(5, 1, 5, 4) + kRetryLine);
  EXPECT_EQ(qmtest::listTree(ws.dir() / "export/__files"),
            (std::vector<std::string>{"F01-a.txt", "F02-photo.png", "F11-deep.bin", "F16-page.html",
                                      "F17-empty.txt", "F18-kept.txt", "errors.log"}));
  EXPECT_EQ(ws.read("export/__files/errors.log"), log);
  EXPECT_EQ(ws.read("export/__files/F01-a.txt"), "A");
  EXPECT_EQ(ws.read("export/__files/F17-empty.txt"), "now full");
  EXPECT_EQ(ws.read("export/__files/F18-kept.txt"), "kept");
  std::vector<std::string> fetched;
  for (const auto& request : ws.requests("download")) {
    fetched.push_back(request.path);
    EXPECT_EQ(request.authorization, "Bearer xoxp-test");
  }
  // Seven requests: the 5 downloads plus F07 and F15, which fail on their answers. The id ".." is
  // refused before its URL is asked for. F11 precedes F15, again by id.
  EXPECT_EQ(fetched, (std::vector<std::string>{
                         "/files-pri/T1-F01/download/a.txt", "/files-pri/T1-F02/photo.png",
                         "/files-pri/T1-F07/missing.txt", "/files-pri/T1-F11/deep.bin",
                         "/files-pri/T1-F15/signin.txt", "/files-pri/T1-F16/page.html",
                         "/files-pri/T1-F17/empty.txt"}));
}

TEST(CliGetfiles, ReRunRetriesOnlyTheFailures) {
  Workspace ws(wscli::fixture(R"("files":{
    "/f/F1/a.txt":{"content":"a"},"/f/F2/b.txt":{"content":"b"},"/f/F3/c.json":{"content":"[]"}})"));
  std::string files = ws.server().rootUrl() + "/f/";
  ws.write("export/c/1.json",
           day({ref("F1", "a.txt", files + "F1/a.txt"), ref("F2", "b.txt", files + "F2/b.txt"),
                ref("F3", "c.json", files + "F3/c.json")}));
  // Calls count from 1 and files go in id order, so the second call is F2; F3 is still fetched
  // after it.
  ws.server().addFault("download", 2, fake::Fault::httpStatus(500));

  auto first = ws.run({"getfiles", "export"});
  EXPECT_EQ(first.status, 3); // went on past failures
  EXPECT_EQ(first.out, kGreeting +
                           "scanned 1 message files, found 3 unique file references\n"
                           "  [2/3] FAILED b.txt (F2): slack server error: 500 Internal Server "
                           "Error\n" +
                           summary(2, 0, 0, 1) + kRetryLine);

  // The downloaded c.json now lies inside the tree and is read as a message file too. A
  // temporary that a killed run left behind is cleared away.
  ws.write("export/__files/.F2-b.txt.0123456789abcdef.part", "partial");
  // Drops the first run's requests, so that the count below covers the second run alone.
  ws.server().clearRequests();
  auto second = ws.run({"getfiles", "./export/"});
  EXPECT_EQ(second.status, 0);
  EXPECT_EQ(second.out, kGreeting + "scanned 2 message files, found 3 unique file references\n" +
                            summary(1, 2, 0, 0));
  EXPECT_EQ(ws.requests("download").size(), 1u);
  EXPECT_EQ(ws.read("export/__files/F2-b.txt"), "b");
  EXPECT_FALSE(ws.exists("export/__files/.F2-b.txt.0123456789abcdef.part"));
  // The first run's line stays: a re-run without failures does not empty the log.
  EXPECT_EQ(ws.read("export/__files/errors.log"),
            "b.txt (F2): slack server error: 500 Internal Server Error\n");
}

TEST(CliGetfiles, ProgressEveryTwentyFiveDownloads) {
  std::string fixtureFiles;
  for (int i = 1; i <= 62; ++i) {
    // Doubled braces are fmt's escape for single ones. Two-digit numbers make the sorted order the
    // numeric one: F02 comes before F10.
    fixtureFiles += fmt::format(R"({}"/f/F{:02}.txt":{{"content":"x"}})", i > 1 ? "," : "", i);
  }
  Workspace ws(wscli::fixture(R"("files":{)" + fixtureFiles + "}"));
  std::vector<std::string> refs;
  for (int i = 1; i <= 62; ++i) {
    std::string id = fmt::format("F{:02}", i);
    // With these two external and F03 on disk, 62 - 3 = 59 are downloaded, and the 50th download
    // is id 53.
    refs.push_back(ref(id, id + ".txt", ws.server().rootUrl() + "/f/" + id + ".txt",
                       i == 5 || i == 10 ? R"(,"is_external":true)" : ""));
  }
  ws.write("export/c/1.json", day(refs));
  ws.write("export/__files/F03-F03.txt", "here");

  auto r = ws.run({"getfiles", "export"});
  EXPECT_EQ(r.status, 0);
  // Only downloads count: the 25th is the 28th id, after one present and two external files.
  EXPECT_EQ(r.out, kGreeting +
                       "scanned 1 message files, found 62 unique file references\n"
                       "  [28/62] downloaded 25 so far (1 already present, 0 failed)\n"
                       "  [53/62] downloaded 50 so far (1 already present, 0 failed)\n" +
                       summary(59, 1, 2, 0));
}

TEST(CliGetfiles, InterruptDuringADownload) {
  struct Case {
    const char* name;
    // Number of the download call that is held back, and also the number of requests expected,
    // since none follows the interrupted one.
    int slowCall;
    int status;
    std::string out;
    std::string err;
  } cases[] = {
      {"the last file: the run ends with its summary", 3, 3,
       "  [3/3] FAILED c.txt (F3): context canceled\n" + summary(2, 0, 0, 1) + kRetryLine, ""},
      {"an earlier file: the run stops", 2, 1, "  [2/3] FAILED b.txt (F2): context canceled\n",
       "error: context canceled\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Workspace ws(wscli::fixture(R"("files":{
      "/f/F1":{"content":"a"},"/f/F2":{"content":"b"},"/f/F3":{"content":"c"}})"));
    std::string files = ws.server().rootUrl() + "/f/";
    ws.write("export/c/1.json",
             day({ref("F1", "a.txt", files + "F1"), ref("F2", "b.txt", files + "F2"),
                  ref("F3", "c.txt", files + "F3")}));
    // The answer takes 20 s and the interrupt comes after 3 s, so the signal arrives while this
    // download is still waiting.
    ws.server().addFault("download", c.slowCall, fake::Fault::slow(std::chrono::seconds(20)));
    qmtest::RunOptions options;
    options.interruptAfter = std::chrono::milliseconds(3000); // well after start-up
    auto r = ws.run({"getfiles", "export"}, options);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out,
              kGreeting + "scanned 1 message files, found 3 unique file references\n" + c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(ws.requests("download").size(), static_cast<std::size_t>(c.slowCall));
  }
}

TEST(CliGetfiles, RootMustBeAFolder) {
  Workspace ws(wscli::fixture(""));
  ws.write("export.zip", "PK");
  // A plain file and a path that does not exist get the same message, and the missing folder must
  // not be created.
  for (std::string root : {"export.zip", "missing"}) {
    SCOPED_TRACE(root);
    auto r = ws.run({"getfiles", root});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, kGreeting);
    EXPECT_EQ(r.err, "error: " + root + " is not a directory (unzip the admin export first)\n");
  }
  EXPECT_FALSE(ws.exists("missing"));
}
