/*
 * Exercises the reading side of the JSON code on literal texts, many of them malformed.
 * Compacting, number checks and bracket scans run directly on strings, while Input repairs broken
 * text and can map a slice of the result back to the bytes that arrived. The message decoder is
 * run as well, to show that repaired text and kept blocks come out differently. Outsized numbers
 * are finally checked against the simdjson DOM parser itself.
 */
#include "json/reader.hpp"

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "slack/records.hpp"

namespace {

TEST(JsonCompact, KeepsEscapesAndFormsAddsOurs) {
  struct Case {
    std::string in;
    std::string want; // "" when the text is not one JSON value
  } cases[] = {
      {" { \"a\" : [ 1 , 2.50 , -0 , 1E+2 ] , \"b\" : { } }\n", R"({"a":[1,2.50,-0,1E+2],"b":{}})"},
      {R"("\u00e9\/\ud800\n")", R"("\u00e9\/\ud800\n")"},
      {"\"<&>\xe2\x80\xa8\xe2\x80\xa9\"", R"("\u003c\u0026\u003e\u2028\u2029")"},
      {"\"a\xff\x80z\"", R"("a\ufffd\ufffdz")"},
      {"\"tab\there\"", R"("tab\there")"},
      {"[true,false,null]", "[true,false,null]"},
      {"{\"a\":tru}", ""},
      {"[1,]", ""},
      {"{\"a\" 1}", ""},
      {"{\"a\":1,}", ""},
      {"[1 2]", ""},
      {"[01]", ""},
      {"[1.]", ""},
      {"[12abc]", ""},
      {"\"\\x\"", ""},
      {"\"\\u12\"", ""},
      {"[1]]", ""},
      {"{\"a\":1", ""},
      {"[1} ", ""},
      {"{1:2}", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    std::string out;
    bool ok = qm::json::appendCompact(out, c.in);
    EXPECT_EQ(ok, !c.want.empty());
    // The output is compared only on success; after a refusal its content is left open.
    if (ok) {
      EXPECT_EQ(out, c.want);
    }
  }
}

TEST(JsonInput, RepairMendsStringsAndMapsBack) {
  qm::json::Input input;
  std::string text = "{\"a\":\"x\xffy\",\"b\":{\"c\":\"\\ud800\xfe\"}}";
  input.load(text);
  // The bad byte grows from one byte to the three of U+FFFD, while the lone surrogate escape is
  // replaced by one of the same length. Offsets behind the first repair are therefore shifted by
  // two, which original() has to undo.
  ASSERT_TRUE(input.repair());
  auto view = input.view();
  std::string_view repaired(view.data(), view.length());
  EXPECT_EQ(repaired, "{\"a\":\"x\xef\xbf\xbdy\",\"b\":{\"c\":\"\\ufffd\xef\xbf\xbd\"}}");
  // The inner object, cut from the repaired text, maps back to the bytes as they arrived.
  auto at = repaired.find("{\"c\"");
  // The length leaves out the last byte, the closing brace of the outer object.
  EXPECT_EQ(input.original(repaired.substr(at, repaired.size() - 1 - at)),
            "{\"c\":\"\\ud800\xfe\"}");

  // The same Input is loaded again. A proper surrogate pair and an ordinary escape need no repair,
  // so repair() reports false.
  input.load(R"({"a":"\ud83d\ude00 \u00e9"})");
  EXPECT_FALSE(input.repair());
}

// The whole text has to be the number: a trailing space is enough to refuse it.
TEST(JsonNumber, Grammar) {
  for (const char* good : {"0", "-0", "1.5", "1e5", "1E-5", "-12.34e+10"}) {
    EXPECT_TRUE(qm::json::isNumber(good)) << good;
  }
  for (const char* bad : {"", "-", "01", "1.", ".5", "+1", "1e", "0x1", "1 ", "NaN"}) {
    EXPECT_FALSE(qm::json::isNumber(bad)) << bad;
  }
}

// Text that is not UTF-8, and lone surrogates, read as U+FFFD; blocks kept as they arrived
// keep their escapes, and bytes that are not UTF-8 in them are written as \ufffd.
TEST(JsonInput, BrokenTextThroughTheMessageDecoder) {
  struct Case {
    const char* name;
    std::string body;
    std::string want;
  } cases[] = {
      {"byte that is not UTF-8", "{\"text\":\"a\xffz\"}", "{\"text\":\"a\xef\xbf\xbdz\","},
      {"lone surrogates", R"({"text":"\ud800 \udc00 \ud83d\ude00 \ud800\ud800"})",
       "{\"text\":\"\xef\xbf\xbd \xef\xbf\xbd \xf0\x9f\x98\x80 \xef\xbf\xbd\xef\xbf\xbd\","},
      {"kept block after a repair elsewhere",
       "{\"text\":\"\xc3\",\"blocks\":[{\"type\":\"x\",\"t\":\"\\ud800\xe9<\"}]}",
       "{\"text\":\"\xef\xbf\xbd\","},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto page = qm::slack::decodeMessagesPage(R"({"ok":true,"messages":[)" + c.body + "]}");
    ASSERT_TRUE(page) << page.error().message();
    const std::string& json = page->messages.at(0).json;
    // rfind() with position 0 tests for a prefix. The wanted texts end in a comma, so they also
    // show that the text member is closed and comes first.
    EXPECT_EQ(json.rfind(c.want, 0), 0u) << json;
  }
  auto page =
      qm::slack::decodeMessagesPage("{\"ok\":true,\"messages\":[{\"text\":\"\xc3\",\"blocks\":[{"
                                    "\"type\":\"x\",\"t\":\"\\ud800\xe9<\"}]}]}");
  ASSERT_TRUE(page);
  EXPECT_NE(page->messages[0].json.find(R"("blocks":[{"type":"x","t":"\ud800\ufffd\u003c"}])"),
            std::string::npos)
      << page->messages[0].json;
  // Repair reaches only into strings: a stray byte between members and an unknown escape still
  // fail the page.
  EXPECT_FALSE(qm::slack::decodeMessagesPage("{\"ok\":true,\xff\"messages\":[]}"));
  EXPECT_FALSE(qm::slack::decodeMessagesPage(R"({"ok":true,"messages":[{"text":"\x"}]})"));
}

} // namespace

// The limits are those of the 64-bit integers and of double: 18446744073709551615 stays a number,
// one more is put in quotes, and so is 1e400.
TEST(JsonNumber, OutsizedNumbersBecomeTextsForTheDom) {
  struct Case {
    std::string text;
    std::string mended; // "" when nothing is mended
  };
  const Case cases[] = {
      {R"({"a":18446744073709551615,"b":-9223372036854775808,"c":1.5e300})", ""},
      {R"({"unread_count":18446744073709551616})", R"({"unread_count":"18446744073709551616"})"},
      {R"([-9223372036854775809,1e400,-1e400,7])",
       R"(["-9223372036854775809","1e400","-1e400",7])"},
      // Digits inside texts, escaped quotes included, are not numbers.
      {R"({"t":"99999999999999999999 \" 1e400","n":123456789012345678901})",
       R"({"t":"99999999999999999999 \" 1e400","n":"123456789012345678901"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string out = "untouched";
    EXPECT_EQ(qm::json::quoteOutsizedNumbers(c.text, out), !c.mended.empty());
    // When nothing needs mending the function returns false and leaves the output as it was, so a
    // caller has to go on with its own text.
    EXPECT_EQ(out, c.mended.empty() ? "untouched" : c.mended);
    simdjson::dom::parser parser;
    EXPECT_EQ(parser.parse(c.mended.empty() ? c.text : c.mended).error(), simdjson::SUCCESS);
  }
}

// Elements and members are found by their brackets and quotes alone (counted, not matched:
// whoever parses a value finds a bracket of the wrong kind); a text of another form is refused
// as a whole.
TEST(JsonScan, ElementsAndMembersWithoutParsing) {
  // Items are handed over while the scan runs, so those before a fault have been delivered when
  // false comes back: "[1 2]" yields 1 and then fails. In "[{]" the ] closes the count opened by
  // {, which gives the element "{]" and leaves the array open. Keys arrive with their escapes
  // decoded, values as written.
  struct Case {
    std::string value;
    bool array;                     // read as an array, else as an object
    std::vector<std::string> found; // elements, or "key=value" members
    bool ok;
  };
  const Case cases[] = {
      {" [ 1 , \"a]\\\"}\" ,{\"b\":[2,{}]}, null ]\n",
       true,
       {"1", "\"a]\\\"}\"", "{\"b\":[2,{}]}", "null"},
       true},
      {"[]", true, {}, true},
      {"[ ]", true, {}, true},
      {"{\"ts\" : [1], \"a\\u0062\":{\"x\":\"}\"}}", false, {"ts=[1]", "ab={\"x\":\"}\"}"}, true},
      {"{}", false, {}, true},
      {"[1,]", true, {"1"}, false},
      {"[1 2]", true, {"1"}, false},
      {"[{]", true, {"{]"}, false},
      {"[\"open]", true, {}, false},
      {"[1] x", true, {"1"}, false},
      {"{\"a\" 1}", false, {}, false},
      {"{1:2}", false, {}, false},
      {"[1]", false, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    std::vector<std::string> found;
    const bool ok =
        c.array
            ? qm::json::forEachElement(c.value,
                                       [&](std::string_view element) {
                                         found.emplace_back(element);
                                         return true;
                                       })
            : qm::json::forEachMember(c.value, [&](std::string_view key, std::string_view value) {
                found.push_back(std::string(key) + "=" + std::string(value));
                return true;
              });
    EXPECT_EQ(ok, c.ok);
    EXPECT_EQ(found, c.found);
  }
}
