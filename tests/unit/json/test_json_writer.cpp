/*
 * Checks the writing side of the JSON code: string escapes, the form of doubles, the chained
 * Writer and the indenter. The functions append to a string the caller owns, which lets a value be
 * added inside a document already begun. Writer produces compact text, and indent() turns such
 * text into lines without parsing it into values.
 */
#include "json/writer.hpp"

#include <string>

#include <gtest/gtest.h>

TEST(JsonString, Escapes) {
  struct Case {
    std::string in;
    std::string want;
  } cases[] = {
      {"a<b & c>d", R"("a\u003cb \u0026 c\u003ed")"},
      {"q\"b\\s/", R"("q\"b\\s/")"},
      {"\b\f\n\r\t\x01\x1f", R"("\b\f\n\r\t\u0001\u001f")"},
      {"\xe2\x80\xa8\xe2\x80\xa9", R"("\u2028\u2029")"},
      {"caf\xc3\xa9 \xf0\x9f\x93\x8e", "\"caf\xc3\xa9 \xf0\x9f\x93\x8e\""},
      {"x\xffy", R"("x\ufffdy")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    std::string out;
    qm::json::appendString(out, c.in);
    EXPECT_EQ(out, c.want);
  }
}

// Plain digits run up to 1e20 and down to 0.000001; from 1e21 and 1e-7 on, an exponent is used.
// Only the digits needed to read the same double back are written, so 12345678901234567890 ends in
// zeros. Negative zero keeps its sign.
TEST(JsonNumber, ShortestFormWithExponentRule) {
  struct Case {
    double in;
    const char* want;
  } cases[] = {{1.0, "1"},
               {0.1, "0.1"},
               {1e21, "1e+21"},
               {1e20, "100000000000000000000"},
               {1e-7, "1e-7"},
               {0.000001, "0.000001"},
               {-2.5, "-2.5"},
               {123456789.125, "123456789.125"},
               {12345678901234567890.0, "12345678901234567000"},
               {-0.0, "-0"},
               {0.0, "0"},
               {1.5e-7, "1.5e-7"},
               {1e100, "1e+100"},
               {0.00012, "0.00012"},
               {5e-324, "5e-324"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    std::string out;
    qm::json::appendDouble(out, c.in);
    EXPECT_EQ(out, c.want);
  }
}

TEST(JsonIndent, TwoSpacesAndEmptyContainersTogether) {
  qm::json::Writer w;
  // The string holds the very characters the indenter acts on, and they must pass through
  // untouched.
  w.beginObject().key("a").beginArray().integer(1).string("x,y:{}").endArray();
  w.key("e").beginArray().endArray().key("o").beginObject().endObject().key("n").null();
  w.endObject();
  EXPECT_EQ(w.text(), R"({"a":[1,"x,y:{}"],"e":[],"o":{},"n":null})");
  EXPECT_EQ(
      qm::json::indent(w.text()),
      "{\n  \"a\": [\n    1,\n    \"x,y:{}\"\n  ],\n  \"e\": [],\n  \"o\": {},\n  \"n\": null\n}");
}

// The first value ends in an escaped backslash, so the quote after it does close the string.
TEST(JsonIndent, StringsWithEscapesAndNumbersStayWhole) {
  EXPECT_EQ(
      qm::json::indent(R"({"a":"q\"x\\","b":[1,-2.5e3,true,null],"c":"{[,:]}"})"),
      "{\n  \"a\": \"q\\\"x\\\\\",\n  \"b\": [\n    1,\n    -2.5e3,\n    true,\n    null\n  ],\n"
      "  \"c\": \"{[,:]}\"\n}");
}

TEST(JsonIndent, NestedValueAppendsAtItsDepth) {
  std::string out = "[\n    ";
  // Depth 2 stands for four spaces. The first line gets none, because the output already ends with
  // them; members go to six and the closing brace returns to four.
  qm::json::appendIndented(out, R"({"a":[1,{}],"b":"x"})", 2);
  EXPECT_EQ(out, "[\n    {\n      \"a\": [\n        1,\n        {}\n      ],\n"
                 "      \"b\": \"x\"\n    }");
}

TEST(JsonString, LongRunsAroundSpecialBytes) {
  // Runs of plain text longer than a machine word, with each kind of special byte at each
  // position of a word.
  for (std::string special : {"\"", "\\", "<", ">", "&", "\x01", "\x7f", "\xc3\xa9", "\xe2\x80\xa8",
                              "\xe2\x82\xac", "\n\t\x1f", "\xff"}) {
    for (std::size_t at = 0; at < 40; ++at) {
      std::string text = std::string(at, 'a') + special + std::string(20, 'b');
      std::string out;
      qm::json::appendString(out, text);
      // The expected text is put together from one-byte calls, which have no run of plain text to
      // skip over; the quotes around each result are cut off.
      std::string expected;
      expected += '"';
      for (char c : text) {
        std::string one;
        qm::json::appendString(one, std::string_view(&c, 1));
        expected += one.substr(1, one.size() - 2);
      }
      expected += '"';
      if (special == "\xc3\xa9" || special == "\xe2\x82\xac") {
        expected = "\"" + text + "\"";
      } else if (special == "\xe2\x80\xa8") {
        expected = "\"" + std::string(at, 'a') + "\\u2028" + std::string(20, 'b') + "\"";
      }
      EXPECT_EQ(out, expected) << at;
    }
  }
}

// The indenter does not validate: text that ends inside a string, even right after a backslash, is
// written as far as it goes, and no closing quote or bracket is added.
TEST(JsonIndent, StringsCutShortAndWhiteSpace) {
  struct Case {
    std::string in;
    std::string want;
  } cases[] = {
      {R"({"a":"x\\","b":"\",:[{\"","c":[{}]})",
       "{\n  \"a\": \"x\\\\\",\n  \"b\": \"\\\",:[{\\\"\",\n  \"c\": [\n    {}\n  ]\n}"},
      {R"(["abc\)", "[\n  \"abc\\"},
      {R"(["abc)", "[\n  \"abc"},
      {R"("\)", R"("\)"},
      {" { \"a\" : [ 1 , 2 ] }\n", "{\n  \"a\": [\n    1,\n    2\n  ]\n}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(qm::json::indent(c.in), c.want);
  }
}
