#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "fuzz/direct_pages.hpp"
#include "slack/records.hpp"

// Pages of messages are read by a direct decoder when it can and by the full one otherwise;
// whichever reads a page, the result must be the same to the byte.

namespace {

namespace fs = std::filesystem;
using qm::slack::detail::decodeMessagesPageFull;

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream body;
  body << in.rdbuf();
  return body.str();
}

// Whether the direct decoder took `body`, failing the test when its result differs from
// the full decoder's.
bool agrees(const std::string& body) {
  bool taken = false;
  EXPECT_EQ(qm::fuzz::compareDirect(body, taken), "") << body;
  return taken;
}

TEST(DirectDecoding, TakesRealisticPagesAndAgreesOnTheFuzzCorpus) {
  const fs::path data(QM_TEST_DATA);
  for (const char* name : {"bot_attachments", "files", "rich_text", "subtypes"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(agrees(readFile(data / "records" / (std::string(name) + ".page.json"))));
  }
  // The corpus holds the odd inputs the fuzzer found: the direct decoder takes some and
  // must agree on each of those.
  std::size_t taken = 0;
  std::size_t count = 0;
  for (const auto& entry : fs::directory_iterator(data / "fuzz_corpus" / "messages")) {
    SCOPED_TRACE(entry.path().filename().string());
    taken += agrees(readFile(entry.path())) ? 1 : 0;
    ++count;
  }
  EXPECT_GT(taken, count / 20);
}

TEST(DirectDecoding, AgreesOnTheRulesItTakesAndLeavesTheRest) {
  struct Case {
    const char* name;
    std::string body;
    bool taken; // whether the direct decoder reads it
  };
  auto page = [](const std::string& messages) {
    return R"({"ok":true,"messages":[)" + messages + "]}";
  };
  const Case cases[] = {
      {"white space between all tokens",
       " {\n \"ok\" : true , \"messages\" : [ { \"ts\" : \"1\" , \"files\" : [ { \"id\" : \"F\" } "
       "] } ] ,"
       " \"has_more\" : false , \"response_metadata\" : { \"next_cursor\" : \"c\" } } \n",
       true},
      {"keys out of table order, unknown ones skipped",
       page(
           R"({"text":"t","x":{"y":[1,-2.5e3,"z",true,null]},"ts":"1","type":"message","user":"U"})"),
       true},
      {"escapes of the service, texts read by the views",
       page(
           R"({"text":"a\/b \u00e9 \"q\" \u003c \ud83d\ude00 \ud800","user":"\u0055","files":[{"name":"\n"}]})"),
       true},
      {"characters we escape, raw", page("{\"text\":\"<&>\xe2\x80\xa8\x7f\"}"), true},
      {"null forms",
       page(R"(null,{"ts":null,"files":null,"edited":null,"reactions":[],"attachments":[null]})"),
       true},
      {"a list sent as {}", page(R"({"blocks":[{"type":"actions","elements":{}}]})"), true},
      {"any JSON in a payload",
       page(
           R"({"metadata":{"event_payload":{"b":[1.0,-0,1e-7,9007199254740993,"é"],"a":{"z":null,"y":true}}}})"),
       true},
      {"times and number literals",
       page(
           R"({"files":[{"created":"170","timestamp":"null","shares":{"public":{"C1":[{"ts":"1.5"}]}}}],)"
           R"("attachments":[{"ts":1.50},{"ts":"17"}]})"),
       true},
      {"a block of a type outside the list kept as it came",
       page(R"({"blocks":[{"type":"brand_new","block_id":"b","x":{ "a" : [1, "<"] }}]})"), true},
      {"an accessory of a type outside the list",
       page(R"({"blocks":[{"type":"section","accessory":{"type":"odd","x":1}}]})"), true},
      {"rich text",
       page(
           R"({"blocks":[{"type":"rich_text","elements":[{"type":"rich_text_section",)"
           R"("elements":[{"type":"text","text":"x","style":{"bold":true}},{"type":"emoji","name":"y"}]}]}]})"),
       true},
      {"the service's error", R"({"ok":false,"error":"channel_not_found"})", true},
      {"bytes that are not UTF-8", page("{\"text\":\"a\xff\"}"), false},
      {"a key with an escape", page(R"({"t\u0065xt":"a"})"), false},
      {"a key twice", page(R"({"text":"a","text":"b"})"), false},
      {"a type that is not the first member",
       page(R"({"blocks":[{"block_id":"b","type":"divider"}]})"), false},
      {"a type twice", page(R"({"blocks":[{"type":"divider","type":"image"}]})"), false},
      {"a block outside the list with a block_id no text",
       page(R"({"blocks":[{"type":"brand_new","block_id":7}]})"), false},
      {"minus zero for an integer", page(R"({"reply_count":-0})"), false},
      {"a fraction for an integer", page(R"({"reply_count":1.5})"), false},
      {"a number out of range", page(R"({"metadata":{"event_payload":{"a":1e400}}})"), false},
      {"a control character in a string passed over", page("{\"x\":\"a\tb\"}"), false},
      {"malformed JSON", page(R"({"text":"a"},)"), false},
      {"something after the root", page("{}") + "x", false},
      {"a failure of the record", page(R"({"files":[{"created":"soon"}]})"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(agrees(c.body), c.taken);
    EXPECT_EQ(qm::fuzz::describePage(qm::slack::decodeMessagesPage(c.body)),
              qm::fuzz::describePage(decodeMessagesPageFull(c.body)));
  }
}

// Pages made from the record tables: keys in any order, values of right and wrong kinds,
// escapes and odd numbers. Most are read directly, and all must read the same both ways.
TEST(DirectDecoding, AgreesOnPagesMadeFromTheTables) {
  std::size_t taken = 0;
  constexpr std::uint64_t kPages = 4000;
  for (std::uint64_t seed = 1; seed <= kPages; ++seed) {
    qm::fuzz::Choices choices(seed * 0x9E3779B97F4A7C15ull);
    const std::string body = qm::fuzz::PageMaker(choices).page();
    bool took = false;
    const std::string difference = qm::fuzz::compareDirect(body, took);
    ASSERT_EQ(difference, "") << body;
    taken += took ? 1 : 0;
  }
  EXPECT_GT(taken, kPages / 4);
}

} // namespace
