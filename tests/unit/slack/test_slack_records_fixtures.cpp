#include "slack/records.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "json/writer.hpp"

namespace {

std::string readData(const std::string& name) {
  std::ifstream in(std::filesystem::path(QM_TEST_DATA) / "records" / name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

template <typename Records> std::string writtenList(const Records& records) {
  std::string all = "[";
  for (std::size_t i = 0; i < records.size(); ++i) {
    all += i > 0 ? "," : "";
    all += records[i].json;
  }
  return qm::json::indent(all + "]");
}

// Realistic history pages (rich text, bot attachments with Block Kit, full file objects,
// huddles, edits, reactions, subtypes with nested messages), each with the file content we
// write for its messages: the members their tables name, then the others as they came.
TEST(RecordFixtures, HistoryPagesAsWritten) {
  for (const char* name : {"rich_text", "bot_attachments", "files", "subtypes"}) {
    SCOPED_TRACE(name);
    auto page = qm::slack::decodeMessagesPage(readData(std::string(name) + ".page.json"));
    ASSERT_TRUE(page) << page.error().message();
    EXPECT_EQ(writtenList(page->messages), readData(std::string(name) + ".want.json"));
  }
}

// The records of those pages as they were written when members no table names were left out
// (X.named.json; in bot_attachments the null that stood for an accessory of another kind is
// left out): a record whose members are all in its table is written byte for byte as it was.
TEST(RecordFixtures, RecordsOfNamedMembersWrittenAsBefore) {
  for (const char* name : {"rich_text", "bot_attachments", "files", "subtypes"}) {
    SCOPED_TRACE(name);
    const std::string named = readData(std::string(name) + ".named.json");
    auto page = qm::slack::decodeMessagesPage(R"({"ok":true,"messages":)" + named + "}");
    ASSERT_TRUE(page) << page.error().message();
    EXPECT_EQ(writtenList(page->messages), named);
  }
  const std::string named = readData("users.named.json");
  auto users = qm::slack::decodeUsersPage(R"({"ok":true,"members":)" + named + "}");
  ASSERT_TRUE(users) << users.error().message();
  EXPECT_EQ(writtenList(users->users), named);
}

TEST(RecordFixtures, UsersAsWritten) {
  auto page = qm::slack::decodeUsersPage(readData("users.page.json"));
  ASSERT_TRUE(page) << page.error().message();
  EXPECT_EQ(page->nextCursor, "dXNlcjpVMDlHT05F");
  EXPECT_EQ(writtenList(page->users), readData("users.want.json"));
}

} // namespace
