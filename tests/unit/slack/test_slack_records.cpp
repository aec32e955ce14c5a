/*
 * Fixes how a page of Slack messages is decoded into records, where each record holds a compact
 * JSON text beside typed views such as text, reply count and files. Everything goes through
 * decodeMessagesPage; small helpers wrap one message in a page, build the expected text and
 * flatten the views into one line. The cases settle key order, defaults, unknown members, values
 * of the wrong kind, errors, paging and string capacity. Many compare whole texts, so a change to
 * the order or the defaults of the written form shows up here.
 */
#include "slack/records.hpp"

#include <string>

#include <gtest/gtest.h>

namespace {

using qm::slack::decodeMessagesPage;

// The written form of the one message in a history page around `message`.
std::string messageJson(const std::string& message) {
  auto page = decodeMessagesPage(R"({"ok":true,"messages":[)" + message + "]}");
  if (!page) {
    // A failure comes back as text instead of an assertion, so it appears in the caller's
    // comparison, next to the case that caused it.
    return "error: " + page.error().message();
  }
  if (page->messages.size() != 1) {
    return "wrong count";
  }
  return page->messages[0].json;
}

// What is written even for an empty message, with its defaults. Named members such as ts and files
// stand before this part; nested messages and members no table names follow it.
constexpr const char* kTail = R"("replace_original":false,"delete_original":false,)"
                              R"("metadata":{"event_type":"","event_payload":null},"blocks":null)";

// The head must be empty or end in a comma of its own, since the tail is joined to it directly.
std::string withTail(const std::string& head) {
  return "{" + head + kTail + "}";
}

// The output follows the table's key order, not the input's: ts comes first in the first case and
// is written after type, user and text. Zero, false, null and empty texts or lists are dropped
// from the head, but an empty object survives, as "edited":{} shows. A metadata payload is rebuilt
// with sorted keys and numbers as doubles, so 1.0 becomes 1 and 12345678901234567890 becomes
// 12345678901234567000, whereas an attachment's ts keeps its digits, 1.50.
TEST(MessageRecord, WrittenByTheTable) {
  struct Case {
    const char* name;
    std::string in;
    std::string want;
  } cases[] = {
      {"four keys and the ones always written",
       R"({"ts":"1.2","text":"hi","user":"U1","type":"message"})",
       withTail(R"("type":"message","user":"U1","text":"hi","ts":"1.2",)")},
      {"nothing sent", "{}", withTail("")},
      {"null message", "null", withTail("")},
      {"other members after the named ones, in the order they came",
       R"({"x":1,"ts":"1","y":{"z":[1]}})",
       "{\"ts\":\"1\"," + std::string(kTail) + R"(,"x":1,"y":{"z":[1]}})"},
      {"empty values left out",
       R"({"is_starred":false,"reply_count":0,"files":[],"text":"","pinned_to":null,"edited":null})",
       withTail("")},
      {"edited as an empty object", R"({"edited":{}})", withTail(R"("edited":{},)")},
      {"html characters escaped", R"({"text":"a<b & c>d"})",
       withTail(R"("text":"a\u003cb \u0026 c\u003ed",)")},
      {"escapes of the service undone and ours applied", R"({"text":"\u00e9\/\"\n\u2028"})",
       withTail("\"text\":\"\xc3\xa9/\\\"\\n\\u2028\","
                "")},
      {"metadata payload sorted, numbers as doubles",
       R"({"metadata":{"event_type":"e","event_payload":{"b":1.0,"a":[12345678901234567890,"x",null,true,{"d":1,"c":2}]}}})",
       R"({"replace_original":false,"delete_original":false,"metadata":{"event_type":"e","event_payload":)"
       R"({"a":[12345678901234567000,"x",null,true,{"c":2,"d":1}],"b":1}},"blocks":null})"},
      {"nested message, whose own nested messages are other members",
       R"({"subtype":"message_changed","message":{"text":"new","previous_message":{"text":"x"}},"root":{}})",
       R"({"subtype":"message_changed",)" + std::string(kTail) + R"(,"message":{"text":"new",)" +
           kTail + R"(,"previous_message":{"text":"x"}},"root":{)" + kTail + "}}"},
      {"reactions keep users null when absent",
       R"({"reactions":[{"name":"+1","count":2},{"users":["U1"]}]})",
       withTail(
           R"("reactions":[{"name":"+1","count":2,"users":null},{"name":"","count":0,"users":["U1"]}],)")},
      {"attachment ts as a number or a string holding one",
       R"({"attachments":[{"ts":1.50},{"ts":"17"},{"ts":null,"id":3}]})",
       withTail(
           R"("attachments":[{"blocks":null,"ts":1.50},{"blocks":null,"ts":17},{"id":3,"blocks":null}],)")},
      {"list of texts with a null element", R"({"members":["a",null]})",
       withTail(R"("members":["a",""],)")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(messageJson(c.in), c.want);
  }
}

// Unlike a message, a file is written with its full set of keys: four members come in, and the
// others are added at their zero values. The text "170" becomes the number 170. An empty channels
// list stays [], while groups, which was not sent, becomes null, so the two cases can still be
// told apart.
TEST(FileRecord, AllKeysAlwaysWritten) {
  std::string json = messageJson(
      R"({"files":[{"id":"F1","mode":"hidden_by_limit","created":"170","channels":[]}]})");
  const std::string want =
      R"({"files":[{"id":"F1","created":170,"timestamp":0,"name":"","title":"","mimetype":"",)"
      R"("image_exif_rotation":0,"filetype":"","pretty_type":"","user":"","mode":"hidden_by_limit",)"
      R"("editable":false,"is_external":false,"external_type":"","size":0,"url":"","url_download":"",)"
      R"("url_private":"","url_private_download":"","original_h":0,"original_w":0,"thumb_64":"",)"
      R"("thumb_80":"","thumb_160":"","thumb_360":"","thumb_360_gif":"","thumb_360_w":0,"thumb_360_h":0,)"
      R"("thumb_480":"","thumb_480_w":0,"thumb_480_h":0,"thumb_720":"","thumb_720_w":0,"thumb_720_h":0,)"
      R"("thumb_960":"","thumb_960_w":0,"thumb_960_h":0,"thumb_1024":"","thumb_1024_w":0,)"
      R"("thumb_1024_h":0,"permalink":"","permalink_public":"","edit_link":"","preview":"",)"
      R"("preview_highlight":"","lines":0,"lines_more":0,"is_public":false,"public_url_shared":false,)"
      R"("channels":[],"groups":null,"ims":null,"initial_comment":{},"comments_count":0,"num_stars":0,)"
      R"("is_starred":false,"shares":{"public":null,"private":null},"subject":"","to":null,"from":null,)"
      R"("cc":null,"headers":{"date":"","in_reply_to":"","reply_to":"","message_id":""},"plain_text":"",)"
      R"("preview_plain_text":""}],)" +
      std::string(kTail) + "}";
  EXPECT_EQ(json, want);
}

// A whole number, bare or quoted, is written as a bare number, so "+5" loses both quotes and sign.
// A real null and a quoted one in any letter case give 0. Other values keep their own form:
// 99999999999999999999 does not fit 64 bits, and "12 " ends in a blank. { } comes out as {}
// because kept values are still written without spaces.
TEST(FileRecord, EpochSecondsForms) {
  struct Case {
    const char* in;
    const char* want; // the written "created"
  } cases[] = {
      {"170", "170"},
      {"\"170\"", "170"},
      {"\"-5\"", "-5"},
      {"\"+5\"", "5"},
      {"\"NuLL\"", "0"},
      {"null", "0"},
      // No time: kept as it came.
      {"170.5", "170.5"},
      {"\"\"", "\"\""},
      {"\"1e3\"", "\"1e3\""},
      {"true", "true"},
      {"99999999999999999999", "99999999999999999999"},
      {"\"12 \"", "\"12 \""},
      {"{ }", "{}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    std::string json = messageJson(std::string(R"({"files":[{"created":)") + c.in + "}]}");
    // The comma at the end of the searched text matters: without it, a wanted 170 would also be
    // found in 170.5.
    EXPECT_NE(json.find(std::string(R"("created":)") + c.want + ","), std::string::npos) << json;
  }
}

// What the views read of a message, as one text.
std::string viewsOf(const qm::slack::MessageRecord& m) {
  std::string out = "ts=" + m.ts + " text=" + m.text + " replies=" + std::to_string(m.replyCount);
  auto files = [&out](const char* name, const std::vector<qm::slack::FileView>& list) {
    out += std::string(" ") + name + "=";
    for (const auto& f : list) {
      // The semicolon after each id tells a file with an empty id, "files=;", from no file at all,
      // "files=".
      out += f.id + ";";
    }
  };
  files("files", m.files);
  // otherFiles is unset for a message with neither a shared file nor attachment files. When it is
  // set, its file may still be absent, hence the second check before the id is read.
  if (m.otherFiles) {
    out += m.otherFiles->file ? " file=" + m.otherFiles->file->id : "";
    // This label is added whenever otherFiles is set, even if the list is empty, so an expected
    // line that stops after "files=" also demands that otherFiles is unset.
    files("attached", m.otherFiles->attachmentFiles);
  }
  return out;
}

// A value of a kind its field does not take is kept as it came, in its place, and reads as
// absent through the views; the rest of the message, and of the page, is read as usual.
TEST(MessagesPage, ValuesOfAnotherKindKeptInTheirPlace) {
  // Each row looks at one value from two sides. 9223372036854775808 is one more than a signed
  // 64-bit integer holds, so it stays in the JSON digit for digit while the reply count reads 0.
  // In a list, the odd element is kept in the text and skipped by the view: of "F0" and F1, the
  // view has F1. For a repeated key the last value rules even if its kind is wrong, so the text
  // "a" is gone once ["b"] follows.
  struct Case {
    const char* name;
    std::string member; // of the first message, beside "ts":"1"
    std::string kept;   // in its written form
    std::string views;  // of the first message
  } cases[] = {
      {"text where an integer is", R"("reply_count":"3")", R"("reply_count":"3")",
       "ts=1 text= replies=0 files="},
      {"fraction for an integer", R"("reply_count":1.5)", R"("reply_count":1.5)",
       "ts=1 text= replies=0 files="},
      {"integer beyond 64 bits", R"("reply_count":9223372036854775808)",
       R"("reply_count":9223372036854775808)", "ts=1 text= replies=0 files="},
      {"number where a text is", R"("text":42)", R"("text":42)", "ts=1 text= replies=0 files="},
      {"image sizes as texts", R"("files":[{"id":"F1","thumb_360_w":"360","original_w":"1920"}])",
       R"("original_w":"1920","thumb_64")", "ts=1 text= replies=0 files=F1;"},
      {"unparseable time", R"("files":[{"id":"F1","created":"soon"}])", R"("created":"soon")",
       "ts=1 text= replies=0 files=F1;"},
      {"file that is no object", R"("files":["F0",{"id":"F1"}])", R"("files":["F0",{"id":"F1")",
       "ts=1 text= replies=0 files=F1;"},
      {"files that are no list", R"("files":{"id":"F1"})", R"("files":{"id":"F1"})",
       "ts=1 text= replies=0 files="},
      {"attachment ts empty", R"("attachments":[{"ts":""}])",
       R"("attachments":[{"blocks":null,"ts":""}])", "ts=1 text= replies=0 files="},
      {"attachment id as a text", R"("attachments":[{"id":"1"}])",
       R"("attachments":[{"id":"1","blocks":null}])", "ts=1 text= replies=0 files="},
      {"color as a number", R"("attachments":[{"color":16711680}])",
       R"("attachments":[{"color":16711680,"blocks":null}])", "ts=1 text= replies=0 files="},
      {"replies as a text", R"("replies":"U1,U2")", R"("replies":"U1,U2")",
       "ts=1 text= replies=0 files="},
      {"flag as a text", R"("is_starred":"yes")", R"("is_starred":"yes")",
       "ts=1 text= replies=0 files="},
      {"record as a text", R"("edited":"yesterday")", R"("edited":"yesterday")",
       "ts=1 text= replies=0 files="},
      {"interactive element of an unknown type",
       R"("blocks":[{"type":"actions","elements":[{"type":"gizmo"}]}])",
       R"("blocks":[{"type":"actions","elements":[{"type":"gizmo"}]}])",
       "ts=1 text= replies=0 files="},
      {"context element of an unknown type",
       R"("blocks":[{"type":"context","elements":[{"type":"video"}]}])",
       R"("elements":[{"type":"video"}])", "ts=1 text= replies=0 files="},
      {"table cell of an unknown type",
       R"("blocks":[{"type":"table","rows":[[{"type":"chart"}]]}])",
       R"("rows":[[{"type":"chart"}]])", "ts=1 text= replies=0 files="},
      {"metadata payload number beyond a double",
       R"("metadata":{"event_type":"e","event_payload":{"n":1e400}})",
       R"("event_payload":{"n":1e400})", "ts=1 text= replies=0 files="},
      {"a later value of another kind over a good one", R"("text":"a","text":["b"])",
       R"("text":["b"])", "ts=1 text= replies=0 files="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An ordinary second message follows the odd one. Its views, checked at the end of the loop,
    // show that reading resumes at the right place after a kept value.
    auto page = decodeMessagesPage(R"({"ok":true,"messages":[{"ts":"1",)" + c.member +
                                   R"(},{"ts":"2","text":"next","reply_count":2}]})");
    ASSERT_TRUE(page) << page.error().message();
    ASSERT_EQ(page->messages.size(), 2u);
    // A fragment is searched for, not the whole text. Where it runs on into the next key, as from
    // original_w to thumb_64, it also fixes the position of the value.
    EXPECT_NE(page->messages[0].json.find(c.kept), std::string::npos) << page->messages[0].json;
    EXPECT_EQ(viewsOf(page->messages[0]), c.views);
    EXPECT_EQ(viewsOf(page->messages[1]), "ts=2 text=next replies=2 files=");
  }
}

// Only an answer that is not JSON, or not an object, fails.
TEST(MessagesPage, TextThatIsNoJsonFails) {
  // The line runs between a wrong kind, which is kept, and broken syntax, which fails the entire
  // page: a reply_count of "3" is kept, 01 is not. The error names the field being read, and for
  // x, which no table names, the name stays empty. Texts are compared exactly, so a new wording
  // from the parser breaks this test.
  struct Case {
    const char* name;
    std::string body;
    std::string want;
  } cases[] = {
      {"cut short", R"({"ok":true,"messages":[{"ts":"1"})",
       "json: The JSON document has an improper structure: missing or superfluous commas, braces, "
       "missing keys, etc. (in field messages)"},
      {"no object", R"([{"ok":true}])", "json: The JSON element does not have the requested type."},
      {"a member no table names that is no JSON", R"({"ok":true,"messages":[{"x":[1,]}]})",
       "json: invalid JSON in field "},
      {"a number that is no JSON", R"({"ok":true,"messages":[{"reply_count":01}]})",
       "json: invalid number 01 in field reply_count"},
      {"an escape that is no JSON", R"({"ok":true,"messages":[{"text":"\x"}]})",
       "json: invalid escape in field text"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto page = decodeMessagesPage(c.body);
    ASSERT_FALSE(page);
    EXPECT_EQ(page.error().message(), c.want);
  }
}

// Members no table names are kept at every depth, after the named ones, in the order they
// came; of such a key that comes twice, the last value counts, where the key came first.
TEST(MessageRecord, OtherMembersKeptAtEveryDepth) {
  auto page = decodeMessagesPage(
      R"({"ok":true,"messages":[{"z":1,"ts":"1","a":{"q":[1, "a\/b"]},"z":2,)"
      R"("icons":{"emoji":":x:","image_64":"u","icon_url":"i"},)"
      R"("attachments":[{"is_msg_unfurl":true,"text":"t","message_blocks":[{"ts":"2"}],"channel_id":"C1"}],)"
      R"("files":[{"id":"F1","transcription":{"status":"none"}}],)"
      R"("blocks":[{"type":"section","new":1,"text":{"type":"mrkdwn","text":"x","extra":"y"},)"
      R"("accessory":{"type":"button","text":{"type":"plain_text","text":"b"},"style2":"s"}}]}]})");
  ASSERT_TRUE(page) << page.error().message();
  // at(0) throws on an empty list, which fails the test, where an index would read past the end.
  const std::string& json = page->messages.at(0).json;
  // The last part shows the rule for repeated keys: z came first as 1 and later as 2, and is
  // written once, as 2, ahead of a. Blanks inside a kept value go, but its escapes stay, so a\/b
  // is unchanged. The message inside message_blocks gets no default members, because the
  // attachment keeps that list as it came. In icons, icon_url was sent last and is written first,
  // as the table orders it.
  for (
      const char* part : {
          R"("icons":{"icon_url":"i","emoji":":x:","image_64":"u"})",
          R"("attachments":[{"text":"t","blocks":null,"is_msg_unfurl":true,"message_blocks":[{"ts":"2"}],"channel_id":"C1"}])",
          R"("preview_plain_text":"","transcription":{"status":"none"}}])",
          R"("text":{"type":"mrkdwn","text":"x","extra":"y"})",
          R"("accessory":{"type":"button","text":{"type":"plain_text","text":"b"},"style2":"s"})",
          R"("new":1}],"z":2,"a":{"q":[1,"a\/b"]}})",
      }) {
    EXPECT_NE(json.find(part), std::string::npos) << part << "\n" << json;
  }
}

// The files of a message, kept apart by where they came: its own, the one of a file share
// before 2019 (Slack's documented file_share message), and those of a forwarded message.
TEST(MessagesPage, FilesOfTheMessageKeptApart) {
  auto page = decodeMessagesPage(
      R"({"ok":true,"messages":[{"type":"message","subtype":"file_share","ts":"1358877455.000010",)"
      R"("text":"<@cal> uploaded a file: <https:...7.png|7.png>","upload":true,"user":"U2147483697",)"
      R"("file":{"id":"F0RDC39U1","name":"ghostrap.png","mimetype":"image/png","mode":"hosted",)"
      R"("url_private":"https://files.slack.com/files-pri/T061EG9R6-F0RDC39U1/ghostrap.png",)"
      R"("url_private_download":"https://files.slack.com/files-pri/T061EG9R6-F0RDC39U1/download/ghostrap.png",)"
      R"("pjpeg":"p","has_rich_preview":false},)"
      R"("files":[{"id":"F1","name":"own"}],)"
      R"("attachments":[{"text":"fwd","files":[{"id":"F2","name":"a"},{"id":"F3","name":"b"}]},)"
      R"({"files":[{"id":"F4","name":"c"}]}]}]})");
  ASSERT_TRUE(page) << page.error().message();
  const auto& m = page->messages.at(0);
  // Files of all attachments run together in one list, in the order sent: F2 and F3 from the
  // first, F4 from the second. That is why index 2 below is F4.
  EXPECT_EQ(viewsOf(m), "ts=1358877455.000010 text=<@cal> uploaded a file: <https:...7.png|7.png> "
                        "replies=0 files=F1; file=F0RDC39U1 attached=F2;F3;F4;");
  // Both levels are asserted, since the next line dereferences both.
  ASSERT_TRUE(m.otherFiles && m.otherFiles->file);
  const auto& file = *m.otherFiles->file;
  EXPECT_EQ(file.name, "ghostrap.png");
  EXPECT_EQ(file.urlPrivateDownload,
            "https://files.slack.com/files-pri/T061EG9R6-F0RDC39U1/download/ghostrap.png");
  EXPECT_EQ(m.otherFiles->attachmentFiles.at(2).name, "c");
  // Written by the file table after "files", its other members after the named ones.
  EXPECT_NE(
      m.json.find(R"("preview_plain_text":"","pjpeg":"p","has_rich_preview":false},"upload":true)"),
      std::string::npos)
      << m.json;

  // A null or odd "file" and "attachments" read as none.
  auto odd = decodeMessagesPage(
      R"({"ok":true,"messages":[{"file":{"id":"F9"},"attachments":[{"files":[{"id":"F8"}]}],)"
      R"("file":null,"attachments":"x"}]})");
  ASSERT_TRUE(odd) << odd.error().message();
  // Each key came twice, first with a good value. The later null and "x" must also clear what the
  // earlier ones had put into the views, so neither F9 nor F8 is left and otherFiles is unset.
  EXPECT_EQ(viewsOf(odd->messages.at(0)), "ts= text= replies=0 files=");
}

// An "ok" of false becomes an error whose text is the service's code, and a messages list beside
// it does not turn it into a success. A blank code gives no usable text, yet the kind is still
// refused, so callers can rely on the kind.
TEST(MessagesPage, ErrorOfTheServiceAndPaging) {
  auto failed = decodeMessagesPage(R"({"ok":false,"error":"channel_not_found"})");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "channel_not_found");

  auto blank = decodeMessagesPage(R"({"ok":false,"error":"  ","messages":[]})");
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().kind(), qm::ErrorKind::refused);

  // The nested message carries its own ts, text and files. They must not reach the views of the
  // outer one: ts stays "2", not "9", and files holds F but not G.
  auto page = decodeMessagesPage(
      R"({"ok":true,"messages":[{"ts":"2","thread_ts":"1","user":"U","username":"n","bot_id":"B","text":"t",)"
      R"("subtype":"s","reply_count":3,"files":[{"id":"F","name":"a.png","mimetype":"image/png",)"
      R"("url_private":"u","url_private_download":"d","mode":"hosted","is_external":true}],)"
      R"("message":{"ts":"9","text":"inner","files":[{"id":"G"}]}}],)"
      R"("has_more":true,"response_metadata":{"next_cursor":"c2"}})");
  ASSERT_TRUE(page) << page.error().message();
  EXPECT_TRUE(page->hasMore);
  EXPECT_EQ(page->nextCursor, "c2");
  ASSERT_EQ(page->messages.size(), 1u);
  const auto& m = page->messages[0];
  EXPECT_EQ(m.ts, "2");
  EXPECT_EQ(m.threadTs, "1");
  EXPECT_EQ(m.user, "U");
  EXPECT_EQ(m.username, "n");
  EXPECT_EQ(m.botId, "B");
  EXPECT_EQ(m.text, "t");
  EXPECT_EQ(m.subtype, "s");
  EXPECT_EQ(m.replyCount, 3);
  ASSERT_EQ(m.files.size(), 1u);
  EXPECT_EQ(m.files[0].id, "F");
  EXPECT_EQ(m.files[0].name, "a.png");
  EXPECT_EQ(m.files[0].mimetype, "image/png");
  EXPECT_EQ(m.files[0].urlPrivate, "u");
  EXPECT_EQ(m.files[0].urlPrivateDownload, "d");
  EXPECT_EQ(m.files[0].mode, "hosted");
  EXPECT_TRUE(m.files[0].isExternal);
}

// Records are kept in large numbers: their text carries no spare room, whichever way the
// members came (in table order, out of it, repeated, or empty and then repeated).
TEST(MessageRecord, KeptAtItsExactSize) {
  // The three messages make the text grow in different ways: by appending in table order, by
  // putting late keys before earlier ones, and by replacing a bot_id with a longer one after an
  // empty text.
  for (
      const char* message :
      {R"({"client_msg_id":"c","type":"message","user":"U","text":"t","ts":"1"})",
       R"({"ts":"1","user":"U","type":"message","text":"hello there","blocks":[{"type":"divider"}]})",
       R"({"type":"message","text":"","bot_id":"a","bot_id":"B1","ts":"1"})"}) {
    SCOPED_TRACE(message);
    auto page = decodeMessagesPage(std::string(R"({"ok":true,"messages":[)") + message + "]}");
    ASSERT_TRUE(page);
    const std::string& json = page->messages.at(0).json;
    // std::string may round its capacity up, so equality cannot be demanded. The bound allows a
    // sixteenth of the size plus 16 bytes: a text of 160 bytes may have a capacity of 160 + 10 +
    // 16 = 186.
    EXPECT_LE(json.capacity(), json.size() + json.size() / 16 + 16);
  }
}

} // namespace
