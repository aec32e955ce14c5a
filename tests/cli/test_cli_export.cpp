// `quillmoor export` end to end against the fake server: the folders and files it writes, what
// it prints, how a second run resumes, and how single failures are reported and logged.
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_cli_export_harness.hpp"

namespace {

using exportcli::kGreeting;
using exportcli::Workspace;

// A DM with a file (and an external one), a private channel with a thread whose reply repeats
// the parent's file and adds an HTML page, and an empty group DM.
const std::string kThreeConversations = exportcli::fixture(R"json(
  "conversations": [
    {"id": "D01", "is_im": true, "user": "U02BOB",
     "messages": [
       {"type": "message", "user": "U02BOB", "text": "hi <@U01ADA>", "ts": "1700000000.000100"},
       {"type": "message", "user": "U01ADA", "text": "report attached", "ts": "1700000100.000200",
        "files": [
          {"id": "F1", "name": "report.pdf", "mimetype": "application/pdf",
           "url_private": "{{ROOT}}/files-pri/T01-F1/report.pdf",
           "url_private_download": "{{ROOT}}/files-pri/T01-F1/download/report.pdf"},
          {"id": "F2", "name": "board.gdoc", "is_external": true,
           "url_private": "https://docs.example.com/board"}]}]},
    {"id": "G01", "name": "design", "is_private": true,
     "messages": [
       {"type": "message", "user": "U02BOB", "text": "notes", "ts": "1700000200.000300",
        "thread_ts": "1700000200.000300", "reply_count": 2,
        "files": [{"id": "F3", "name": "notes: v2.txt", "mimetype": "text/plain",
                   "url_private": "{{ROOT}}/files-pri/T01-F3/notes.txt"}]}],
     "replies": {"1700000200.000300": [
       {"type": "message", "user": "U02BOB", "text": "notes", "ts": "1700000200.000300",
        "thread_ts": "1700000200.000300", "reply_count": 2},
       {"type": "message", "user": "U01ADA", "text": "again", "ts": "1700000300.000400",
        "thread_ts": "1700000200.000300",
        "files": [{"id": "F3", "name": "notes: v2.txt", "mimetype": "text/plain",
                   "url_private": "{{ROOT}}/files-pri/T01-F3/notes.txt"},
                  {"id": "F4", "name": "page.html", "mimetype": "text/html",
                   "url_private": "{{ROOT}}/files-pri/T01-F4/page.html"}]},
       {"type": "message", "user": "U02BOB", "text": "thanks", "ts": "1700000400.000500",
        "thread_ts": "1700000200.000300"}]}},
    {"id": "C03", "is_mpim": true, "name": "mpdm-ada--bob-1", "messages": []}
  ],
  "files": {
    "/files-pri/T01-F1/download/report.pdf": {"content": "%PDF-1.4 report", "content_type": "application/pdf"},
    "/files-pri/T01-F3/notes.txt": {"content": "first notes\n", "content_type": "text/plain"},
    "/files-pri/T01-F4/page.html": {"content": "<html><body>page</body></html>", "content_type": "text/html"}
  })json");

TEST(CliExport, WritesEveryConversationAndResumesWithoutTouchingThem) {
  Workspace ws(kThreeConversations);
  auto r = ws.run();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // Thread replies are not counted as messages: 2 + 1 + 0 gives 3. The replies answer holds three
  // entries, but the first is the parent, so 2 are reported. G01 names files three times yet
  // counts 2, because the reply repeats F3; in D01 the external F2 is left out.
  EXPECT_EQ(exportcli::withoutElapsed(r.out),
            kGreeting +
                "listing conversations...\n"
                "found 3 conversations\n\n"
                "[1/3] dm Bob Stone (D01)\n"
                "    history page 1: 2 messages (total 2)\n"
                "    ok: 2 messages, 0 threads, 1 files\n"
                "[2/3] private-channel design (G01)\n"
                "    history page 1: 1 messages (total 1)\n"
                "    thread 1700000200.000300: 2 replies\n"
                "    ok: 1 messages, 1 threads, 2 files\n"
                "[3/3] group-dm mpdm-ada--bob-1 (C03)\n"
                "    history page 1: 0 messages (total 0)\n"
                "    ok: 0 messages, 0 threads, 0 files\n"
                "\ndone in T: 3 exported (3 messages), 0 skipped (already done), 0 failed\n");

  // A folder name is made of the conversation's type, its name and its id, so two conversations
  // with the same name still get separate folders.
  const std::string dm = "quillmoor/dm-Bob Stone-D01/";
  const std::string ch = "quillmoor/private-channel-design-G01/";
  const std::string mp = "quillmoor/group-dm-mpdm-ada--bob-1-C03/";
  // The empty group DM gets its marker and its three message files but no files/ folder. In
  // "notes: v2.txt" the colon is replaced by an underscore on disk, and the file id in front keeps
  // equal names apart.
  EXPECT_EQ(exportcli::withoutSite(qmtest::listTree(ws.dir())),
            (std::vector<std::string>{"quillmoor/",
                                      dm,
                                      dm + "_done.json",
                                      dm + "files/",
                                      dm + "files/F1-report.pdf",
                                      dm + "messages.html",
                                      dm + "messages.json",
                                      dm + "messages.txt",
                                      mp,
                                      mp + "_done.json",
                                      mp + "messages.html",
                                      mp + "messages.json",
                                      mp + "messages.txt",
                                      ch,
                                      ch + "_done.json",
                                      ch + "files/",
                                      ch + "files/F3-notes_ v2.txt",
                                      ch + "files/F4-page.html",
                                      ch + "messages.html",
                                      ch + "messages.json",
                                      ch + "messages.txt",
                                      "quillmoor/users.json"}));

  // The done marker repeats the export time of messages.json, which is in UTC.
  std::string at = exportcli::exportedAt(ws.read(dm + "messages.json"));
  // exportedAt() returns whatever stands in the file, so the form is checked here before the same
  // text is used to build the expected marker.
  EXPECT_TRUE(std::regex_match(at, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)"))) << at;
  EXPECT_EQ(ws.read(dm + "_done.json"), "{\n  \"exported_at\": \"" + at +
                                            "\",\n  \"messages\": 2,\n  \"threads\": 0,\n"
                                            "  \"files\": 1\n}");
  // The marker's counts agree with the printed "ok" line: one top-level message, one thread, and
  // two distinct files although F3 is attached twice.
  EXPECT_EQ(ws.read(ch + "_done.json"),
            "{\n  \"exported_at\": \"" + exportcli::exportedAt(ws.read(ch + "messages.json")) +
                "\",\n  \"messages\": 1,\n  \"threads\": 1,\n  \"files\": 2\n}");
  EXPECT_NE(ws.read(dm + "messages.json")
                .find("\"conversation\": {\n    \"ID\": \"D01\",\n    \"Type\": \"dm\",\n"
                      "    \"Name\": \"Bob Stone\"\n  },\n  \"message_count\": 2,"),
            std::string::npos);
  // The mention <@U01ADA> in the raw text is written with the looked-up display name.
  EXPECT_NE(ws.read(dm + "messages.txt").find("hi @Ada"), std::string::npos);

  // Files: downloaded once each, with the token, the download URL preferred; the HTML page
  // links what lies in files/ and names what was not downloaded.
  EXPECT_EQ(ws.read(dm + "files/F1-report.pdf"), "%PDF-1.4 report");
  EXPECT_EQ(ws.read(ch + "files/F3-notes_ v2.txt"), "first notes\n");
  // An HTML answer is kept here because the file itself is declared as text/html. In the failure
  // test below, an HTML answer for a PDF is taken for a sign-in page and refused.
  EXPECT_EQ(ws.read(ch + "files/F4-page.html"), "<html><body>page</body></html>");
  auto downloads = ws.requests("download");
  // Three requests for F1, F3 and F4: the repeated F3 is fetched once, and the external F2 is not
  // asked for at all.
  ASSERT_EQ(downloads.size(), 3u);
  for (const auto& d : downloads) {
    EXPECT_EQ(d.authorization, "Bearer xoxp-test") << d.path;
  }
  std::string html = ws.read(dm + "messages.html");
  EXPECT_NE(html.find("<a href=\"files/F1-report.pdf\">report.pdf</a>"), std::string::npos);
  EXPECT_NE(html.find("board.gdoc (not downloaded)"), std::string::npos);
  EXPECT_NE(ws.read(ch + "messages.html").find("<a href=\"files/F4-page.html\">page.html</a>"),
            std::string::npos);

  // Bob has an empty display name in the listing of people, or none, so what is saved for him is
  // the name that the pages and folder names also use.
  const std::string users = "{\n  \"U01ADA\": \"Ada\",\n  \"U02BOB\": \"Bob Stone\"\n}";
  EXPECT_EQ(ws.read("quillmoor/users.json"), users);

  // A second run finds every done marker: no history, no download, no name look-up, nothing
  // written but the (unchanged) name cache.
  auto before = exportcli::snapshot(ws.dir());
  // The log is emptied so that the loop below sees the second run's calls alone; the downloads and
  // history calls of the first would fail it.
  ws.server().clearRequests();
  auto again = ws.run();
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(exportcli::withoutElapsed(again.out),
            kGreeting +
                "listing conversations...\n"
                "found 3 conversations\n\n"
                "\ndone in T: 0 exported (0 messages), 3 skipped (already done), 0 failed\n"
                "every conversation was done already; quillmoor update brings in what is new\n");
  // A resumed run still has to identify the user and list the conversations, since the folder to
  // look for is derived from the listing. Any other method here means that a finished conversation
  // was worked on again.
  for (const auto& r2 : ws.server().requests()) {
    EXPECT_TRUE(r2.method == "auth.test" || r2.method == "users.conversations") << r2.method;
  }
  EXPECT_EQ(exportcli::snapshot(ws.dir()), before);
}

TEST(CliExport, SkipsFinishedConversationsButKeepsTheirPositions) {
  Workspace ws(kThreeConversations);
  // A done marker that is a folder counts as done too.
  std::filesystem::create_directories(ws.dir() / "quillmoor/dm-Bob Stone-D01/_done.json");
  // An empty object is enough: the marker counts by being there, not by the figures it holds, and
  // the folder has no messages.json beside it.
  qmtest::writeFile(ws.dir() / "quillmoor/private-channel-design-G01/_done.json", "{}");
  auto r = ws.run();
  EXPECT_EQ(r.status, 0);
  // The conversation left to do is printed as [3/3], its place in the full listing, and not as
  // [1/1]. The hint about everything being done is absent because one conversation was exported in
  // this run.
  EXPECT_EQ(exportcli::withoutElapsed(r.out),
            kGreeting +
                "listing conversations...\n"
                "found 3 conversations\n\n"
                "[3/3] group-dm mpdm-ada--bob-1 (C03)\n"
                "    history page 1: 0 messages (total 0)\n"
                "    ok: 0 messages, 0 threads, 0 files\n"
                "\ndone in T: 1 exported (0 messages), 2 skipped (already done), 0 failed\n");
  EXPECT_EQ(ws.requests("conversations.history").size(), 1u);
}

} // namespace

namespace {

// A channel whose history is refused, one whose id would leave the output root, and one whose
// files fail in every way a download can fail; one file arrives whole.
std::string failingWorkspace(int port) {
  // This URL leads to the fake server's own port under another host name, and the fixture serves
  // the path. A download that was wrongly sent would therefore show up in the server's request log
  // instead of just failing to connect.
  const std::string foreign =
      "http://localhost:" + std::to_string(port) + "/files-pri/T01-F4/foreign.txt";
  return exportcli::fixture(R"json(
  "conversations": [
    {"id": "G10", "name": "broken", "is_private": true,
     "messages": [{"type": "message", "user": "U01ADA", "text": "x", "ts": "1700000000.000100"}]},
    {"id": "../../escape", "name": "sneaky", "is_private": true, "messages": []},
    {"id": "G20", "name": "files", "is_private": true,
     "messages": [{"type": "message", "user": "U01ADA", "text": "all of them",
                   "ts": "1700000100.000100", "files": [
       {"id": "F1", "name": "missing.txt", "url_private": "{{ROOT}}/files-pri/T01-F1/missing.txt"},
       {"id": "F2", "name": "busy.txt", "url_private": "{{ROOT}}/files-pri/T01-F2/busy.txt"},
       {"id": "F3", "name": "secret.pdf", "mimetype": "application/pdf",
        "url_private": "{{ROOT}}/files-pri/T01-F3/secret.pdf"},
       {"id": "F4", "name": "foreign.txt", "url_private": ")json" +
                            foreign + R"json("},
       {"id": "..", "name": "dots", "url_private": "{{ROOT}}/files-pri/T01-F5/dots"},
       {"id": "F6", "name": "cut.bin", "url_private": "{{ROOT}}/files-pri/T01-F6/cut.bin"},
       {"id": "F7", "name": "good.txt", "url_private": "{{ROOT}}/files-pri/T01-F7/good.txt"}]}]}
  ],
  "files": {
    "/files-pri/T01-F1/missing.txt": {"status": 404},
    "/files-pri/T01-F2/busy.txt": {"content": "busy"},
    "/files-pri/T01-F3/secret.pdf": {"content": "%PDF secret"},
    "/files-pri/T01-F4/foreign.txt": {"content": "foreign"},
    "/files-pri/T01-F5/dots": {"content": "dots"},
    "/files-pri/T01-F6/cut.bin": {"content": "0123456789abcdefghijklmnopqrstuvwxyz"},
    "/files-pri/T01-F7/good.txt": {"content": "good"}
  })json");
}

TEST(CliExport, ReportsAndLogsEachFailureAndGoesOn) {
  // The port has to be known before the server starts, because the fixture contains a URL with
  // that port in it; the workspace is then given the same one.
  int port = exportcli::freePort();
  Workspace ws(failingWorkspace(port), port);
  auto& server = ws.server();
  // Faults are counted per method over the requests that arrive. G10 makes the first history call;
  // the conversation with the refused id makes none, so G20's call is the second and goes through.
  server.addFault("conversations.history", 1, fake::Fault::slackError("channel_not_found"));
  // Downloads are not retried: a rate-limited one is a failure like any other.
  server.addFault("download", 2, fake::Fault::rateLimited("1"));
  // Download 1 is F1, which gets its 404 from the fixture, 2 is F2 and 3 is F3. The HTML page
  // arrives as a normal answer, so it must be recognised by its content type or body and not by a
  // status.
  server.addFault("download", 3,
                  fake::Fault::raw("<html><body>Sign in</body></html>", "text/html"));
  // F4 and the file with the id ".." are refused before any request is made, so the fourth
  // download is F6 and the fifth, F7, succeeds.
  server.addFault("download", 4, fake::Fault::cutOff());

  // The zone has a fixed offset of +05:30, so local times in the log cannot be mistaken for the
  // UTC times of the export files.
  auto r = ws.run({}, "Asia/Kolkata");
  EXPECT_EQ(r.status, 3); // went on past failures
  EXPECT_EQ(r.err, "");
  const std::string unsafeConv =
      "unsafe conversation id \"../../escape\": it cannot be used as a name on disk";
  // The texts stand in the order of the files in the message and are used three times: in the
  // printed lines, in the done marker and in the log, each with its own prefix. cut.bin has 36
  // bytes and is cut off after half of them, which leaves the 18 that the message names.
  const std::vector<std::string> fileErrors = {
      "missing.txt (F1): slack server error: 404 Not Found",
      "busy.txt (F2): slack rate limit exceeded, retry after 1s",
      "secret.pdf (F3): slack answered with its sign-in page instead of the file (does the "
      "token have the files:read scope?)",
      "foreign.txt (F4): refusing to send the token to http://localhost: not a Slack host",
      "dots (..): unsafe file id \"..\": it cannot be used as a name on disk",
      "cut.bin (F6): transfer closed with 18 bytes remaining to read",
  };
  std::string want =
      kGreeting +
      "listing conversations...\n"
      "found 3 conversations\n\n"
      "[1/3] private-channel broken (G10)\n"
      "    FAILED: conversations.history(G10): channel_not_found (logged; continuing)\n"
      "[2/3] private-channel sneaky (../../escape)\n"
      "    FAILED: " +
      unsafeConv +
      " (logged; continuing)\n"
      "[3/3] private-channel files (G20)\n"
      "    history page 1: 1 messages (total 1)\n";
  for (const auto& text : fileErrors) {
    want += "    file download failed: " + text + " (logged; continuing)\n";
  }
  // A failed file does not fail its conversation: G20 counts as exported with 1 of its 7 files,
  // and the other 6 get a line of their own. The 2 failed are the conversations G10 and the one
  // with the refused id, which `export` itself will try again.
  want += "    ok: 1 messages, 0 threads, 1 files\n"
          "\ndone in T: 1 exported (1 messages), 0 skipped (already done), 2 failed\n"
          "failures are listed in quillmoor/errors.log; re-running will retry them\n"
          "6 files could not be downloaded (listed in quillmoor/errors.log); quillmoor update "
          "downloads them\n";
  EXPECT_EQ(exportcli::withoutElapsed(r.out), want);

  // No folder for a conversation that failed before its files, nothing outside the root, and
  // nothing left of the failed downloads.
  const std::string ch = "quillmoor/private-channel-files-G20/";
  // The marker is written for G20 in spite of its six failed files. The two failed conversations
  // leave no folder, so nothing on disk marks them as done and the next run takes them up again.
  EXPECT_EQ(exportcli::withoutSite(qmtest::listTree(ws.dir())),
            (std::vector<std::string>{"quillmoor/", "quillmoor/errors.log", ch, ch + "_done.json",
                                      ch + "files/", ch + "files/F7-good.txt", ch + "messages.html",
                                      ch + "messages.json", ch + "messages.txt",
                                      "quillmoor/users.json"}));
  EXPECT_EQ(ws.read(ch + "files/F7-good.txt"), "good");

  // The file_errors member appears only when there are failures; the markers of the first test,
  // which had none, end after the files count.
  std::string done = "{\n  \"exported_at\": \"" +
                     exportcli::exportedAt(ws.read(ch + "messages.json")) +
                     "\",\n  \"messages\": 1,\n  \"threads\": 0,\n  \"files\": 1,\n"
                     "  \"file_errors\": [\n";
  for (std::size_t i = 0; i < fileErrors.size(); ++i) {
    // JSON needs the quotes inside a text escaped, which matters for the refused file id: \"..\"
    // stands in the marker where the printed line has plain quotes.
    std::string quoted = std::regex_replace(fileErrors[i], std::regex("\""), "\\\"");
    done += "    \"" + quoted + "\"" + (i + 1 < fileErrors.size() ? ",\n" : "\n");
  }
  EXPECT_EQ(ws.read(ch + "_done.json"), done + "  ]\n}");

  // Log lines carry the local time with its offset (the export times are in UTC).
  std::vector<std::string> wantLog = {
      "private-channel broken (G10): conversations.history(G10): channel_not_found",
      "private-channel sneaky (../../escape): " + unsafeConv,
  };
  // A file's log line starts with the conversation's name and id and then "file:", without the
  // type that the lines of failed conversations carry.
  for (const auto& text : fileErrors) {
    wantLog.push_back("files (G20): file: " + text);
  }
  std::string log = ws.read("quillmoor/errors.log");
  // Group 1 is the time with the expected offset and group 2 the text after it. The trailing
  // newline is part of the pattern, so an entry must fill exactly one line.
  std::regex line(R"((\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\+05:30) ([^\n]*)\n)");
  std::vector<std::string> gotLog;
  for (std::sregex_iterator it(log.begin(), log.end(), line), end; it != end; ++it) {
    gotLog.push_back((*it)[2].str());
  }
  EXPECT_EQ(gotLog, wantLog) << log;
  // The iterator above passes over text that does not match, so a line with another offset or form
  // would go unnoticed there. Removing the matching lines must leave nothing.
  EXPECT_EQ(std::regex_replace(log, line, ""), "") << log;

  // Refused ids and foreign hosts cost no request; the token went nowhere else.
  EXPECT_EQ(ws.requests("conversations.history").size(), 2u);
  std::vector<std::string> paths;
  for (const auto& d : ws.requests("download")) {
    paths.push_back(d.path);
  }
  // Each accepted URL was requested once, in message order: neither the rate-limited F2 nor the
  // cut-off F6 was asked for again, and the paths of F4 and of the file with the id ".." are
  // missing.
  EXPECT_EQ(paths,
            (std::vector<std::string>{"/files-pri/T01-F1/missing.txt", "/files-pri/T01-F2/busy.txt",
                                      "/files-pri/T01-F3/secret.pdf", "/files-pri/T01-F6/cut.bin",
                                      "/files-pri/T01-F7/good.txt"}));

  // The next run retries the failed conversations only; the files of a finished one are not
  // tried again while its marker exists.
  server.clearFaults();
  // Both resets are needed: the faults so that G10 can succeed this time, and the request log so
  // that the download count at the end covers this run alone.
  server.clearRequests();
  auto again = ws.run({}, "Asia/Kolkata");
  // G10 now succeeds, the refused id fails again because it is still the same, and G20 is skipped,
  // hence one of each in the summary. The line about files that could not be downloaded is gone,
  // since this run tried none.
  EXPECT_EQ(exportcli::withoutElapsed(again.out),
            kGreeting +
                "listing conversations...\n"
                "found 3 conversations\n\n"
                "[1/3] private-channel broken (G10)\n"
                "    history page 1: 1 messages (total 1)\n"
                "    ok: 1 messages, 0 threads, 0 files\n"
                "[2/3] private-channel sneaky (../../escape)\n"
                "    FAILED: " +
                unsafeConv +
                " (logged; continuing)\n"
                "\ndone in T: 1 exported (1 messages), 1 skipped (already done), 1 failed\n"
                "failures are listed in quillmoor/errors.log; re-running will retry them\n");
  // The six missing files stay missing through any number of exports; the summary of the first run
  // points to `update` for them.
  EXPECT_EQ(ws.requests("download").size(), 0u);
}

} // namespace
