#include "slack/records.hpp"

#include <string>

#include <gtest/gtest.h>

namespace {

using qm::slack::decodeMessagesPage;

// The written form of the one message in a history page around `message`.
std::string messageJson(const std::string& message) {
  auto page = decodeMessagesPage(R"({"ok":true,"messages":[)" + message + "]}");
  if (!page) {
    return "error: " + page.error().message();
  }
  if (page->messages.size() != 1) {
    return "wrong count";
  }
  return page->messages[0].json;
}

constexpr const char* kTail = R"("replace_original":false,"delete_original":false,)"
                              R"("metadata":{"event_type":"","event_payload":null},"blocks":null)";

std::string withTail(const std::string& head) {
  return "{" + head + kTail + "}";
}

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
      {"unknown members dropped", R"({"x":1,"ts":"1","y":{"z":[1]}})", withTail(R"("ts":"1",)")},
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
      {"nested message without nested messages of its own",
       R"({"subtype":"message_changed","message":{"text":"new","previous_message":{"text":"x"}},"root":{}})",
       R"({"subtype":"message_changed",)" + std::string(kTail) + R"(,"message":{"text":"new",)" +
           kTail + R"(},"root":{)" + kTail + "}}"},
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

TEST(FileRecord, EpochSecondsForms) {
  struct Case {
    const char* in;
    const char* want; // the written "created", or the error
  } cases[] = {
      {"170", "170"},
      {"\"170\"", "170"},
      {"\"-5\"", "-5"},
      {"\"+5\"", "5"},
      {"\"NuLL\"", "0"},
      {"null", "0"},
      {"170.5", "error"},
      {"\"\"", "error"},
      {"\"1e3\"", "error"},
      {"true", "error"},
      {"99999999999999999999", "error"},
      {"\"12 \"", "error"},
      {"{}", "error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    std::string json = messageJson(std::string(R"({"files":[{"created":)") + c.in + "}]}");
    if (std::string(c.want) == "error") {
      EXPECT_EQ(json.rfind("error: ", 0), 0u) << json;
    } else {
      EXPECT_NE(json.find(std::string(R"("created":)") + c.want + ","), std::string::npos) << json;
    }
  }
}

TEST(MessagesPage, DecodingFailuresFailTheWholePage) {
  struct Case {
    const char* name;
    std::string body;
    std::string want;
  } cases[] = {
      {"text where a boolean is", R"({"ok":true,"has_more":"yes"})",
       "json: cannot unmarshal string into field has_more of type bool"},
      {"fraction for an integer", R"({"ok":true,"messages":[{"ts":"1"},{"reply_count":1.5}]})",
       "json: cannot unmarshal number 1.5 into field reply_count of type int64"},
      {"integer too large", R"({"ok":true,"messages":[{"reply_count":9223372036854775808}]})",
       "json: cannot unmarshal number 9223372036854775808 into field reply_count of type int64"},
      {"object where a list is", R"({"ok":true,"messages":[{"files":{}}]})",
       "json: cannot unmarshal object into field files of type array"},
      {"attachment ts no number", R"({"ok":true,"messages":[{"attachments":[{"ts":"1.2.3"}]}]})",
       R"(json: invalid number literal, trying to unmarshal "\"1.2.3\"" into Number)"},
      {"messages not a list", R"({"ok":true,"messages":{}})",
       "json: cannot unmarshal object into field messages of type array"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto page = decodeMessagesPage(c.body);
    ASSERT_FALSE(page);
    EXPECT_EQ(page.error().message(), c.want);
  }
}

TEST(MessagesPage, ErrorOfTheServiceAndPaging) {
  auto failed = decodeMessagesPage(R"({"ok":false,"error":"channel_not_found"})");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "channel_not_found");

  auto blank = decodeMessagesPage(R"({"ok":false,"error":"  ","messages":[]})");
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().kind(), qm::ErrorKind::refused);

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
  for (
      const char* message :
      {R"({"client_msg_id":"c","type":"message","user":"U","text":"t","ts":"1"})",
       R"({"ts":"1","user":"U","type":"message","text":"hello there","blocks":[{"type":"divider"}]})",
       R"({"type":"message","text":"","bot_id":"a","bot_id":"B1","ts":"1"})"}) {
    SCOPED_TRACE(message);
    auto page = decodeMessagesPage(std::string(R"({"ok":true,"messages":[)") + message + "]}");
    ASSERT_TRUE(page);
    const std::string& json = page->messages.at(0).json;
    EXPECT_LE(json.capacity(), json.size() + json.size() / 16 + 16);
  }
}

} // namespace
