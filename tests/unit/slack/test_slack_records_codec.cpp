#include "slack/records_codec.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "slack/records.hpp"

namespace {

namespace fs = std::filesystem;
using namespace qm::slack;

std::vector<std::string> corpus() {
  std::vector<std::string> texts;
  for (const auto& entry :
       fs::directory_iterator(fs::path(QM_TEST_DATA) / "fuzz_corpus" / "messages")) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    texts.push_back(text.str());
  }
  return texts;
}

// A page of `count` messages, each with a text of `size` bytes.
std::string page(std::size_t count, std::size_t size) {
  std::string body = R"({"ok":true,"messages":[)";
  for (std::size_t i = 0; i < count; ++i) {
    body += i > 0 ? "," : "";
    body += R"({"type":"message","ts":")" + std::to_string(i) + R"(.0","text":")" +
            std::string(size, 'x') + R"(","blocks":[{"type":"rich_text","elements":[]}]})";
  }
  return body + "]}";
}

// Each text as every kind of answer the decoder reads.
void decodeAll(const std::vector<std::string>& texts) {
  for (const std::string& text : texts) {
    std::ignore = decodeMessagesPage(text);
    std::ignore = decodeUsersPage(text);
    std::ignore = decodeStarsPage(text);
    std::ignore = decodePinsList(text);
    std::ignore = decodeExportMessages(text);
    std::ignore = decodeNameMap(text);
  }
}

// What the decoder holds from one answer to the next does not grow with the number of answers
// read, whether they decoded or failed half way through a record, nor keeps the room of the
// largest one.
TEST(Decoder, MemoryHeldBetweenAnswersStaysBounded) {
  std::vector<std::string> texts = corpus();
  const std::string good = page(50, 300);
  // Failures deep inside a page, after records were put together.
  texts.push_back(good.substr(0, good.size() - 2) + R"(,{"blocks":[{"type":"x","a":tru}]}]})");
  texts.push_back(good.substr(0, good.size() - 2) + R"(,{"text":"a\x"}]})");
  texts.push_back(good.substr(0, good.size() - 2) + R"(,{"text":"a")" + "\xff" + R"("},5]})");
  texts.push_back(good.substr(0, good.size() - 2) + "," + std::string(5000, '[') + "]}");
  texts.push_back(good);
  const std::size_t start = codec::threadDecoder().heldBytes();
  decodeAll(texts);
  const std::size_t afterOneRound = codec::threadDecoder().heldBytes();
  for (int round = 0; round < 4; ++round) {
    decodeAll(texts);
  }
  EXPECT_EQ(codec::threadDecoder().heldBytes(), afterOneRound) << "held at first: " << start;
  EXPECT_LT(afterOneRound, std::size_t{4} << 20);

  // An answer of 8 MB, then a small one.
  ASSERT_TRUE(decodeMessagesPage(page(200, 40000)));
  ASSERT_TRUE(decodeMessagesPage(page(1, 10)));
  EXPECT_LT(codec::threadDecoder().heldBytes(), std::size_t{4} << 20);
}

} // namespace
