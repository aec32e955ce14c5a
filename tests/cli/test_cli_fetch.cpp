// `quillmoor fetch <id>` against the fake server: both streams, the exit status and the file.
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_slack/fake_slack.hpp"
#include "support/support.hpp"

namespace {

// Seeds a fake Slack server with one JSON workspace, runs quillmoor against it and compares the
// complete output text. CliFetch owns the server and the working folder; fetch() ties them
// together by passing the server's URL in the environment and the folder as the current directory,
// so the written file lands where writtenJson() and listTree() look. The server must be started
// before a run, and a fault must be added before the run it is meant to hit. Expected texts and
// call counts are worked out from this fixture, so a changed message, user or reply_count has to
// be carried into the tests that fetch that conversation.
const char* const kWorkspace = R"({
  "token": "xoxp-test",
  "auth": {"user": "ada", "team": "Example Co", "user_id": "U1"},
  "users": [
    {"id": "U1", "name": "ada", "real_name": "Ada Lovelace", "profile": {"display_name": "Ada"}},
    {"id": "U2", "name": "bob", "real_name": "Bob Stone", "profile": {"display_name": ""}},
    {"id": "U3", "name": "cy", "deleted": true, "profile": {"display_name": "Cy"}}
  ],
  "conversations": [
    {"id": "C1", "is_private": true, "name": "dev",
     "messages": [
       {"type": "message", "user": "U1", "text": "first", "ts": "1709647629.000100",
        "thread_ts": "1709647629.000100", "reply_count": 1},
       {"type": "message", "user": "U2", "text": "second", "ts": "1709647689.000200"},
       {"type": "message", "user": "U1", "ts": "1709647749.000300",
        "text": "Hi <@U2|bob> and <@U3>, see <#C9|ops> &amp; <https://ex.com/a|docs>"},
       {"type": "message", "user": "U1", "text": "Plan:\nstep one", "ts": "1709647809.000400",
        "thread_ts": "1709647809.000400", "reply_count": 2},
       {"type": "message", "subtype": "thread_broadcast", "user": "U2", "text": "ok\nagreed",
        "ts": "1709647810.000100", "thread_ts": "1709647809.000400"},
       {"type": "message", "username": "deploybot", "bot_id": "B2", "text": "deployed &lt;v2&gt;",
        "ts": "1709647929.000600"},
       {"type": "message", "bot_id": "B3", "text": "", "ts": "1709647989.000700",
        "files": [{"id": "F2", "name": "a.png"}, {"id": "F3", "name": "b.txt"}]},
       {"type": "message", "text": "<!here|@here> <!channel> ping", "ts": "1709648049.000800"},
       {"type": "message", "user": "U4", "text": "who am I", "ts": "1709648109.000900"},
       {"type": "message", "user": "U1", "text": "no replies here", "ts": "1709648169.001000",
        "thread_ts": "1709648169.001000", "reply_count": 0},
       {"type": "message", "user": "U1", "text": "only the parent", "ts": "1709648229.001100",
        "thread_ts": "1709648229.001100", "reply_count": 1},
       {"type": "message", "user": "U2", "text": "late <mailto:x@y.z|x@y.z>",
        "ts": "1709664000.001200"}
     ],
     "replies": {
       "1709647629.000100": [
         {"type": "message", "user": "U1", "text": "first", "ts": "1709647629.000100",
          "thread_ts": "1709647629.000100", "reply_count": 1},
         {"type": "message", "user": "U2", "text": "early", "ts": "1709647630.000100",
          "thread_ts": "1709647629.000100"}],
       "1709647809.000400": [
         {"type": "message", "user": "U1", "text": "Plan:\nstep one", "ts": "1709647809.000400",
          "thread_ts": "1709647809.000400", "reply_count": 2},
         {"type": "message", "user": "U2", "text": "ok\nagreed", "ts": "1709647810.000100",
          "thread_ts": "1709647809.000400"},
         {"type": "message", "bot_id": "B1", "text": "", "ts": "1709647811.000200",
          "thread_ts": "1709647809.000400", "files": [{"id": "F1", "name": "plan.pdf"}]}],
       "1709648229.001100": [
         {"type": "message", "user": "U1", "text": "only the parent", "ts": "1709648229.001100",
          "thread_ts": "1709648229.001100", "reply_count": 1}]
     }},
    {"id": "C2", "is_private": true, "name": "small",
     "messages": [
       {"type": "message", "user": "U1", "text": "a <b> & c", "ts": "1.000100",
        "thread_ts": "1.000100", "reply_count": 1},
       {"type": "message", "user": "U2", "text": "hi", "ts": "2.000200",
        "thread_ts": "2.000200", "reply_count": 1}
     ],
     "replies": {
       "1.000100": [{"type": "message", "user": "U1", "text": "a <b> & c", "ts": "1.000100",
                     "thread_ts": "1.000100", "reply_count": 1},
                    {"type": "message", "user": "U2", "text": "r", "ts": "1.000200",
                     "thread_ts": "1.000100"}],
       "2.000200": [{"type": "message", "user": "U2", "text": "hi", "ts": "2.000200",
                     "thread_ts": "2.000200", "reply_count": 1}]
     }},
    {"id": "D1", "is_im": true, "user": "U2", "messages": []}
  ]
})";

// GoogleTest builds a new object for each TEST_F, so no test sees another's requests, faults or
// files. Cases looped over inside one test do share the server and the folder.
class CliFetch : public ::testing::Test {
protected:
  // Comes before the test body because fetch() asks the server for its URL.
  void SetUp() override { server.start(); }

  // Returns the status and both streams without checking them, so that success and failure tests
  // can share it. The zone matters only to tests that look at printed times; the default of UTC
  // keeps the others independent of the machine's own time zone.
  qmtest::RunResult fetch(const std::string& id, const std::string& zone = "UTC") {
    qmtest::RunOptions options;
    options.args = {"fetch", id};
    options.cwd = dir.path();
    // The token has to match the one in kWorkspace, and TZ decides the clock times in the message
    // list.
    options.env = {
        {"SLACK_USER_TOKEN", "xoxp-test"}, {"SLACK_API_URL", server.apiUrl()}, {"TZ", zone}};
    return qmtest::runQuillmoor(options);
  }

  // messages.json with its export time checked and replaced by a fixed one.
  std::string writtenJson(const std::string& id) {
    // Reads the file of an earlier fetch() of the same id, so call it only after that run has
    // succeeded.
    auto text = qmtest::readFile(dir / "quillmoor" / id / "messages.json");
    // Anchored at the start, so the export time must be the first member and be written in UTC to
    // whole seconds. Text in front of the opening brace makes the match fail.
    static const std::regex exportedAt(
        R"(^\{\n  "exported_at": "\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ",\n)");
    // An EXPECT, since GoogleTest's ASSERT macros can't be used in a function that returns a
    // value. On a mismatch the text goes back unchanged and the caller's comparison still runs.
    EXPECT_TRUE(std::regex_search(text, exportedAt)) << text;
    return std::regex_replace(text, exportedAt, "{\n  \"exported_at\": \"2024-03-05T14:07:09Z\",\n",
                              std::regex_constants::format_first_only);
  }

  fake::FakeSlack server{kWorkspace};
  qmtest::TempDir dir;
};

// C1 gathers the awkward messages: user, channel and link markup, a broadcast reply, bots with and
// without a name, files without text, an unknown user, and threads whose reply_count is 0 or whose
// only entry is the parent.
TEST_F(CliFetch, PrintsTheLastTenMessagesWithTheirReplies) {
  // Kolkata is 5:30 ahead of UTC, so both hours and minutes shift and the last message changes
  // day: 1709664000 is 18:40 UTC on 5 March and prints as 00:10 on 6 March.
  auto run = fetch("C1", "Asia/Kolkata");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  // Twelve messages less the last ten drops "first" and "second", so the reply "early" is fetched
  // and counted but not printed. Three messages have a reply_count above 0, and their replies
  // without the parents number 1 + 2 + 0 = 3. The broadcast "ok" appears twice, under its parent
  // and as a top-level message. Bob has an empty display name, so his real name is used, even
  // where the mention carries the label "bob".
  EXPECT_EQ(run.out, "Authenticated as ada in workspace Example Co\n"
                     "\n"
                     "    history page 1: 12 messages (total 12)\n"
                     "    thread 1709647629.000100: 1 replies\n"
                     "    thread 1709647809.000400: 2 replies\n"
                     "    thread 1709648229.001100: 0 replies\n"
                     "\n"
                     "fetched 12 top-level messages, 3 threads (3 thread messages)\n"
                     "raw JSON written to quillmoor/C1/messages.json\n"
                     "\n"
                     "--- last 10 messages (chronological) ---\n"
                     "[2024-03-05 19:39] Ada: Hi @Bob Stone and @Cy (deactivated), see #ops & docs "
                     "(https://ex.com/a)\n"
                     "[2024-03-05 19:40] Ada: Plan:\n"
                     "    step one\n"
                     "    ↳ [2024-03-05 19:40] Bob Stone: ok\n"
                     "    ↳     agreed\n"
                     "    ↳ [2024-03-05 19:40] bot:B1: (file: plan.pdf)\n"
                     "[2024-03-05 19:40] Bob Stone: ok\n"
                     "    agreed\n"
                     "[2024-03-05 19:42] deploybot: deployed <v2>\n"
                     "[2024-03-05 19:43] bot:B3: (file: a.png) (file: b.txt)\n"
                     "[2024-03-05 19:44] (unknown): @@here @channel ping\n"
                     "[2024-03-05 19:45] U4: who am I\n"
                     "[2024-03-05 19:46] Ada: no replies here\n"
                     "[2024-03-05 19:47] Ada: only the parent\n"
                     "[2024-03-06 00:10] Bob Stone: late <mailto:x@y.z|x@y.z>\n");
  EXPECT_EQ(qmtest::listTree(dir.path()), (std::vector<std::string>{"quillmoor/", "quillmoor/C1/",
                                                                    "quillmoor/C1/messages.json"}));
  // Each user is asked for once; the unknown one too, and only once.
  EXPECT_EQ(server.count("users.info"), 4);
}

// D1 has no messages at all, which gives null for the list but an empty object for the threads. In
// C2 the second thread returns just its parent; parents are left out of "threads", so its key
// stays with null as value.
TEST_F(CliFetch, WritesMessagesJsonWithNullForEmptyLists) {
  struct Case {
    const char* id;
    const char* wantOut;
    const char* wantJson;
  } cases[] = {
      {"D1",
       "Authenticated as ada in workspace Example Co\n"
       "\n"
       "    history page 1: 0 messages (total 0)\n"
       "\n"
       "fetched 0 top-level messages, 0 threads (0 thread messages)\n"
       "raw JSON written to quillmoor/D1/messages.json\n"
       "\n"
       "--- last 10 messages (chronological) ---\n",
       "{\n"
       "  \"exported_at\": \"2024-03-05T14:07:09Z\",\n"
       "  \"conversation\": {\n"
       "    \"ID\": \"D1\",\n"
       "    \"Type\": \"\",\n"
       "    \"Name\": \"\"\n"
       "  },\n"
       "  \"message_count\": 0,\n"
       "  \"messages\": null,\n"
       "  \"threads\": {}\n"
       "}"},
      {"C2",
       "Authenticated as ada in workspace Example Co\n"
       "\n"
       "    history page 1: 2 messages (total 2)\n"
       "    thread 1.000100: 1 replies\n"
       "    thread 2.000200: 0 replies\n"
       "\n"
       "fetched 2 top-level messages, 2 threads (1 thread messages)\n"
       "raw JSON written to quillmoor/C2/messages.json\n"
       "\n"
       "--- last 10 messages (chronological) ---\n"
       "[1970-01-01 00:00] Ada: a <b> & c\n"
       "    ↳ [1970-01-01 00:00] Bob Stone: r\n"
       "[1970-01-01 00:00] Bob Stone: hi\n",
       R"({
  "exported_at": "2024-03-05T14:07:09Z",
  "conversation": {
    "ID": "C2",
    "Type": "",
    "Name": ""
  },
  "message_count": 2,
  "messages": [
    {
      "type": "message",
      "user": "U1",
      "text": "a \u003cb\u003e \u0026 c",
      "ts": "1.000100",
      "thread_ts": "1.000100",
      "reply_count": 1,
      "replace_original": false,
      "delete_original": false,
      "metadata": {
        "event_type": "",
        "event_payload": null
      },
      "blocks": null
    },
    {
      "type": "message",
      "user": "U2",
      "text": "hi",
      "ts": "2.000200",
      "thread_ts": "2.000200",
      "reply_count": 1,
      "replace_original": false,
      "delete_original": false,
      "metadata": {
        "event_type": "",
        "event_payload": null
      },
      "blocks": null
    }
  ],
  "threads": {
    "1.000100": [
      {
        "type": "message",
        "user": "U2",
        "text": "r",
        "ts": "1.000200",
        "thread_ts": "1.000100",
        "replace_original": false,
        "delete_original": false,
        "metadata": {
          "event_type": "",
          "event_payload": null
        },
        "blocks": null
      }
    ],
    "2.000200": null
  }
})"},
  };
  for (const auto& c : cases) {
    // Names the conversation in a failure message, as both cases run through the same checks.
    SCOPED_TRACE(c.id);
    auto run = fetch(c.id);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, c.wantOut);
    EXPECT_EQ(writtenJson(c.id), c.wantJson);
  }
}

TEST_F(CliFetch, ASecondRunOverwritesTheFile) {
  qmtest::writeFile(dir / "quillmoor" / "D1" / "messages.json", "old and longer than the new one");
  // An ASSERT, because the checks below mean nothing if the run did not write the file.
  ASSERT_EQ(fetch("D1").status, 0);
  // Together with the anchored match in writtenJson() this pins both ends of the file: appending
  // to the old text would leave "old" in front of the brace and fail there.
  EXPECT_TRUE(writtenJson("D1").ends_with("\"threads\": {}\n}"));
  // The exact listing also shows that the run leaves no second file beside messages.json.
  EXPECT_EQ(qmtest::listTree(dir.path()), (std::vector<std::string>{"quillmoor/", "quillmoor/D1/",
                                                                    "quillmoor/D1/messages.json"}));
}

// Authentication comes first, so its line is printed even for a refused id. The id is checked
// next, before the history is requested, and the folder is not created when that request fails.
TEST_F(CliFetch, FailuresLeaveNoFolder) {
  struct Case {
    const char* id;
    const char* wantErr;
    // Tells the two kinds of failure apart: 0 means the id was refused locally, 1 means it reached
    // the server and the error was not retried.
    int historyCalls;
  } cases[] = {
      // The id names a folder: one that would name another place is refused before any call.
      {"..", "error: conversation id \"..\" is not a safe folder name\n", 0},
      {".", "error: conversation id \".\" is not a safe folder name\n", 0},
      {"../C1", "error: conversation id \"../C1\" is not a safe folder name\n", 0},
      {"C1\\x", "error: conversation id \"C1\\\\x\" is not a safe folder name\n", 0},
      {"", "error: conversation id \"\" is not a safe folder name\n", 0},
      {"C404", "error: conversations.history(C404): channel_not_found\n", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    // Makes the count below belong to this case alone, whatever the order of the cases.
    server.clearRequests();
    auto run = fetch(c.id);
    EXPECT_EQ(run.status, 1);
    // The message quotes the id with backslashes escaped, so the id C1\x is reported as C1\\x,
    // which takes four backslashes in the literal above.
    EXPECT_EQ(run.err, c.wantErr);
    EXPECT_EQ(run.out, "Authenticated as ada in workspace Example Co\n\n");
    EXPECT_EQ(server.count("conversations.history"), c.historyCalls);
    // The folder is shared by the cases, so anything one of them left behind would fail the later
    // ones as well.
    EXPECT_EQ(qmtest::listTree(dir.path()), std::vector<std::string>{});
  }
}

// The history and one thread have already arrived when the error comes, which shows that nothing
// is saved until every thread has been fetched.
TEST_F(CliFetch, RepliesFailureFailsTheCommandBeforeAnyFileIsWritten) {
  fake::Fault f;
  f.okFalse = "thread_not_found";
  // The fault hits the second replies call. C1 needs three, so one thread succeeds before it and
  // one is not reached.
  server.addFault("conversations.replies", 2, f);
  auto run = fetch("C1");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "error: conversations.replies(C1, 1709647809.000400): thread_not_found\n");
  EXPECT_EQ(run.out, "Authenticated as ada in workspace Example Co\n"
                     "\n"
                     "    history page 1: 12 messages (total 12)\n"
                     "    thread 1709648229.001100: 0 replies\n"); // asked for first: the newest
  EXPECT_EQ(qmtest::listTree(dir.path()), std::vector<std::string>{});
}

TEST_F(CliFetch, AMissingScopeIsNamedWithTheCommandThatHasThemAll) {
  // A raw body is used because the reply needs the "needed" member beside the error code; the
  // scope named in the message is taken from it.
  server.addFault(
      "conversations.history", 1,
      fake::Fault::raw(R"({"ok":false,"error":"missing_scope","needed":"groups:history",)"
                       R"("provided":"groups:read"})"));
  auto run = fetch("C1");
  EXPECT_EQ(run.status, 1);
  // The scope the token does have, "groups:read", is not repeated in the message.
  EXPECT_EQ(run.err, "error: conversations.history(C1): missing_scope (the token lacks the "
                     "\"groups:history\" scope; quillmoor manifest prints an app manifest with "
                     "every scope quillmoor needs)\n");
}

} // namespace
