/*
 * Pins the exact text of a conversation's JSON export, byte for byte: two-space indentation, key
 * order, escaping and no newline at the end. Records carry their message as raw JSON, which the
 * export lays out again inside the larger document. Any change to the format shows up here as a
 * string mismatch.
 */
#include "conversations/history.hpp"

#include <gtest/gtest.h>

namespace {

qm::slack::MessageRecord record(std::string ts, std::string json) {
  qm::slack::MessageRecord m;
  m.ts = std::move(ts);
  m.json = std::move(json);
  return m;
}

TEST(ConvExportJson, EmptyConversationHasNullMessagesAndNoThreads) {
  EXPECT_EQ(qm::convExportJson("2024-03-05T14:07:09Z", {"C1", "", ""}, {}),
            "{\n"
            "  \"exported_at\": \"2024-03-05T14:07:09Z\",\n"
            "  \"conversation\": {\n"
            "    \"ID\": \"C1\",\n"
            "    \"Type\": \"\",\n"
            "    \"Name\": \"\"\n"
            "  },\n"
            "  \"message_count\": 0,\n"
            "  \"messages\": null,\n"
            "  \"threads\": {}\n"
            "}");
}

// Messages keep the order given, 9.0 before 10.0, while threads are sorted by key. The count is 2
// because the two replies are not included in it.
TEST(ConvExportJson, MessagesInOrderThreadsByTsAndEmptyRepliesAsNull) {
  qm::History h;
  h.messages = {record("9.0", R"({"text":"a\u003cb","ts":"9.0","thread_ts":"9.0"})"),
                record("10.0", R"({"ts":"10.0","thread_ts":"10.0"})")};
  // Byte order puts "10.0" before "9.0".
  h.threads["9.0"] = {record("9.1", R"({"ts":"9.1"})"), record("9.2", R"({"ts":"9.2"})")};
  // A thread without replies is still listed, as null and not as an empty array.
  h.threads["10.0"] = {};
  EXPECT_EQ(qm::convExportJson("2024-03-05T14:07:09Z", {"D1", "dm", "Night <Owl>"}, h),
            "{\n"
            "  \"exported_at\": \"2024-03-05T14:07:09Z\",\n"
            "  \"conversation\": {\n"
            "    \"ID\": \"D1\",\n"
            "    \"Type\": \"dm\",\n"
            "    \"Name\": \"Night \\u003cOwl\\u003e\"\n"
            "  },\n"
            "  \"message_count\": 2,\n"
            "  \"messages\": [\n"
            "    {\n"
            "      \"text\": \"a\\u003cb\",\n"
            "      \"ts\": \"9.0\",\n"
            "      \"thread_ts\": \"9.0\"\n"
            "    },\n"
            "    {\n"
            "      \"ts\": \"10.0\",\n"
            "      \"thread_ts\": \"10.0\"\n"
            "    }\n"
            "  ],\n"
            "  \"threads\": {\n"
            "    \"10.0\": null,\n"
            "    \"9.0\": [\n"
            "      {\n"
            "        \"ts\": \"9.1\"\n"
            "      },\n"
            "      {\n"
            "        \"ts\": \"9.2\"\n"
            "      }\n"
            "    ]\n"
            "  }\n"
            "}");
}

} // namespace
