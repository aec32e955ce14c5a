#include "slack/records.hpp"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <simdjson.h>

// Real answers of Slack's Web API (tests/data/slack_answers: Slack's own SDK's recordings, every
// member Slack has been seen to send for a method) must decode, and what is written must keep
// every member they hold.

namespace {

namespace dom = simdjson::dom;

std::string readAnswer(const std::string& name) {
  std::ifstream in(std::filesystem::path(QM_TEST_DATA) / "slack_answers" / name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Whether a value the service sent may be left out of a record: the omission rules leave out
// what is empty.
bool empty(dom::element value) {
  switch (value.type()) {
    case dom::element_type::NULL_VALUE: return true;
    case dom::element_type::STRING: return std::string_view(value).empty();
    case dom::element_type::BOOL: return !bool(value);
    case dom::element_type::INT64:
    case dom::element_type::UINT64:
    case dom::element_type::DOUBLE: return double(value) == 0;
    case dom::element_type::ARRAY: return dom::array(value).size() == 0;
    case dom::element_type::OBJECT: return dom::object(value).size() == 0;
  }
  return false;
}

bool isNumber(dom::element value) {
  const auto type = value.type();
  return type == dom::element_type::INT64 || type == dom::element_type::UINT64 ||
         type == dom::element_type::DOUBLE;
}

// What of `sent` is missing or changed in `written`, at `path`, or "" when nothing is: every
// member of an object is there with the same value (or, when empty, left out), arrays hold the
// same elements, and texts and numbers are equal (times and number literals sent as texts are
// written as numbers; numbers are compared by value).
std::string lost(dom::element sent, dom::element written, const std::string& path) {
  if (sent.is_null()) {
    return "";
  }
  switch (sent.type()) {
    case dom::element_type::OBJECT: {
      if (written.is_null() && empty(sent)) {
        return "";
      }
      if (!written.is_object()) {
        return path + ": not an object";
      }
      for (auto [key, value] : dom::object(sent)) {
        dom::element kept;
        if (dom::object(written).at_key(key).get(kept)) {
          if (!empty(value)) {
            return path + "." + std::string(key) + ": missing";
          }
          continue;
        }
        if (auto loss = lost(value, kept, path + "." + std::string(key)); !loss.empty()) {
          return loss;
        }
      }
      return "";
    }
    case dom::element_type::ARRAY: {
      if (written.is_null() && empty(sent)) {
        return "";
      }
      if (!written.is_array() || dom::array(written).size() != dom::array(sent).size()) {
        return path + ": not the same array";
      }
      std::size_t i = 0;
      auto kept = dom::array(written).begin();
      for (dom::element value : dom::array(sent)) {
        if (auto loss = lost(value, *kept, path + "[" + std::to_string(i) + "]"); !loss.empty()) {
          return loss;
        }
        ++kept;
        ++i;
      }
      return "";
    }
    case dom::element_type::STRING:
      if (written.is_string() && std::string_view(written) == std::string_view(sent)) {
        return "";
      }
      if (isNumber(written)) {
        char* end = nullptr;
        const std::string text{std::string_view(sent)};
        const double number = std::strtod(text.c_str(), &end);
        if (end != text.c_str() && *end == '\0' && number == double(written)) {
          return "";
        }
      }
      return path + ": text changed";
    case dom::element_type::BOOL:
      return written.is_bool() && bool(written) == bool(sent) ? "" : path + ": flag changed";
    default:
      return isNumber(written) && double(written) == double(sent) ? "" : path + ": number changed";
  }
}

// `answer` with its member `list` made a page that says "ok": true (the recordings merge the
// answers that failed into the same sample), and the list itself.
struct Page {
  std::string body;
  dom::element list;
};

Page okPage(dom::parser& parser, const std::string& answer, const std::string& list) {
  dom::element root = parser.parse(answer);
  Page page;
  page.list = root[list];
  page.body = R"({"ok":true,")" + list + R"(":)" + simdjson::minify(page.list) + "}";
  return page;
}

template <typename Records>
void expectNothingLost(const Records& records, dom::element sent, const std::string& name) {
  dom::parser parser;
  ASSERT_EQ(records.size(), dom::array(sent).size()) << name;
  std::size_t i = 0;
  for (dom::element value : dom::array(sent)) {
    dom::element written = parser.parse(records[i].json);
    EXPECT_EQ(lost(value, written, name + "[" + std::to_string(i) + "]"), "");
    ++i;
  }
}

TEST(RealAnswers, HistoryKeepsEveryMember) {
  dom::parser parser;
  const Page page = okPage(parser, readAnswer("conversations.history.json"), "messages");
  auto decoded = qm::slack::decodeMessagesPage(page.body);
  ASSERT_TRUE(decoded) << decoded.error().message();
  expectNothingLost(decoded->messages, page.list, "messages");
  // The files of the message and of its attachment (a shared message) are read.
  ASSERT_EQ(decoded->messages.size(), 1u);
  EXPECT_EQ(decoded->messages[0].files.size(), 1u);
  ASSERT_TRUE(decoded->messages[0].otherFiles);
  EXPECT_EQ(decoded->messages[0].otherFiles->attachmentFiles.size(), 1u);
}

TEST(RealAnswers, PinsAndSavedItemsKeepEveryMember) {
  dom::parser parser;
  const Page pins = okPage(parser, readAnswer("pins.list.json"), "items");
  auto pinned = qm::slack::decodePinsList(pins.body);
  ASSERT_TRUE(pinned) << pinned.error().message();
  expectNothingLost(*pinned, pins.list, "pins");

  dom::parser starsParser;
  const Page stars = okPage(starsParser, readAnswer("stars.list.json"), "items");
  auto saved = qm::slack::decodeStarsPage(stars.body);
  ASSERT_TRUE(saved) << saved.error().message();
  expectNothingLost(saved->items, stars.list, "stars");
}

TEST(RealAnswers, UsersKeepEveryMember) {
  dom::parser parser;
  const Page list = okPage(parser, readAnswer("users.list.json"), "members");
  auto users = qm::slack::decodeUsersPage(list.body);
  ASSERT_TRUE(users) << users.error().message();
  expectNothingLost(users->users, list.list, "members");

  dom::parser infoParser;
  dom::element answer = infoParser.parse(readAnswer("users.info.json"));
  auto user =
      qm::slack::decodeUserInfo(R"({"ok":true,"user":)" + simdjson::minify(answer["user"]) + "}");
  ASSERT_TRUE(user) << user.error().message();
  dom::parser writtenParser;
  EXPECT_EQ(lost(answer["user"], writtenParser.parse(user->json), "user"), "");
}

} // namespace
