#include "json/writer.hpp"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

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
  w.beginObject().key("a").beginArray().integer(1).string("x,y:{}").endArray();
  w.key("e").beginArray().endArray().key("o").beginObject().endObject().key("n").null();
  w.endObject();
  EXPECT_EQ(w.text(), R"({"a":[1,"x,y:{}"],"e":[],"o":{},"n":null})");
  EXPECT_EQ(
      qm::json::indent(w.text()),
      "{\n  \"a\": [\n    1,\n    \"x,y:{}\"\n  ],\n  \"e\": [],\n  \"o\": {},\n  \"n\": null\n}");
}

TEST(JsonIndent, StringsWithEscapesAndNumbersStayWhole) {
  EXPECT_EQ(
      qm::json::indent(R"({"a":"q\"x\\","b":[1,-2.5e3,true,null],"c":"{[,:]}"})"),
      "{\n  \"a\": \"q\\\"x\\\\\",\n  \"b\": [\n    1,\n    -2.5e3,\n    true,\n    null\n  ],\n"
      "  \"c\": \"{[,:]}\"\n}");
}

TEST(JsonIndent, NestedValueAppendsAtItsDepth) {
  std::string out = "[\n    ";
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
      if (special != "\xff") {
        std::string valid = "x";
        qm::json::appendValidString(valid, text);
        EXPECT_EQ(valid, "x" + expected) << at;
      }
    }
  }
}

#include "json/reader.hpp"

// Escaped string content written in one pass gives what decoding it and writing the text
// gives.
TEST(JsonString, ContentWithEscapesInOnePass) {
  for (std::string content : std::initializer_list<std::string>{
           R"(plain)", R"(a\/b\\c\"d)", R"(\n\t\r\b\f)", R"(\u003c\u003E\u0026<&>)",
           R"(\u00e9\u20ac\ud83d\ude00)", R"(\ud800 \udc00 \ud800\ud800x)",
           R"(\u2028\u2029 )"
           "\xe2\x80\xa8",
           R"(\u0000\u001f\u007f)", std::string(40, 'x') + R"(\/)" + std::string(40, 'y')}) {
    SCOPED_TRACE(content);
    std::string decoded;
    ASSERT_TRUE(qm::json::unescape(content, decoded));
    std::string want = "x";
    qm::json::appendValidString(want, decoded);
    std::string got = "x";
    ASSERT_TRUE(qm::json::appendStringContent(got, content));
    EXPECT_EQ(got, want);
  }
  for (const char* bad : {R"(\x)", R"(\u12)", R"(\u12g4)", "tail\\"}) {
    SCOPED_TRACE(bad);
    std::string out = "x";
    EXPECT_FALSE(qm::json::appendStringContent(out, bad));
    EXPECT_EQ(out, "x");
  }
}

namespace {

// The first indenter, one byte at a time: the oracle of the fast one.
void plainIndented(std::string& out, std::string_view in, int depth) {
  auto newline = [&] {
    out += '\n';
    out.append(static_cast<std::size_t>(depth) * 2, ' ');
  };
  std::size_t i = 0;
  while (i < in.size()) {
    char c = in[i];
    if (c == '"') {
      std::size_t j = i + 1;
      while (j < in.size() && in[j] != '"') {
        j += in[j] == '\\' ? 2 : 1;
      }
      j = std::min(j, in.size() - 1);
      out.append(in.substr(i, j + 1 - i));
      i = j + 1;
      continue;
    }
    if (c == '{' || c == '[') {
      out += c;
      if (i + 1 < in.size() && (in[i + 1] == '}' || in[i + 1] == ']')) {
        out += in[++i];
      } else {
        ++depth;
        newline();
      }
    } else if (c == '}' || c == ']') {
      --depth;
      newline();
      out += c;
    } else if (c == ',') {
      out += c;
      newline();
    } else if (c == ':') {
      out += ": ";
    } else if (c != ' ' && c != '\n' && c != '\r' && c != '\t') {
      std::size_t j = i;
      while (j < in.size() && in[j] != ',' && in[j] != '}' && in[j] != ']' && in[j] != ' ') {
        ++j;
      }
      out.append(in.substr(i, j - i));
      i = j;
      continue;
    }
    ++i;
  }
}

} // namespace

TEST(JsonIndent, SameAsOneByteAtATime) {
  // Escapes and quotes at every position of a sixteen-byte block, strings cut short, deep
  // nesting and white space between tokens.
  std::vector<std::string> inputs = {
      R"({"a":"x\\","b":"\"","c":"\\\"","d":["",{},[],{"e":[[[1]]]}],"f":-1.5e+3})",
      R"(["abc\)",
      R"(["abc)",
      R"("\)",
      R"({ "a" : [ 1 , 2 ] })",
      std::string(300, '[') + "1" + std::string(300, ']'),
  };
  for (std::size_t at = 0; at < 40; ++at) {
    for (std::string special : {"\\\"", "\\\\", "\\u0041", "\"", "\\"}) {
      inputs.push_back(R"({"k":")" + std::string(at, 'a') + special + std::string(at % 7, 'b') +
                       R"(","n":[true,null]})");
    }
  }
  for (const auto& in : inputs) {
    SCOPED_TRACE(in);
    for (int depth : {0, 3}) {
      // Text closing more than it opened asks for a negative indentation, which throws.
      auto run = [&](auto indenter) {
        std::string out = "prefix";
        try {
          indenter(out, in, depth);
        } catch (const std::length_error&) {
          return std::string("length_error");
        }
        return out;
      };
      EXPECT_EQ(run(qm::json::appendIndented), run(plainIndented));
    }
  }
}

TEST(JsonString, ContentKeptAsItIsExactlyWhenWrittenTheSame) {
  // Every escape of a character below 0x80 in both cases of hex, the short escapes, and the
  // characters that are escaped or only start an escaped one, amid plain text.
  std::vector<std::string> pieces = {
      "\\\"",         "\\\\",    "\\/",        "\\b",     "\\f",     "\\n",
      "\\r",          "\\t",     "\\u2028",    "\\u2029", "\\u2027", "\\ud83d\\ude00",
      "\\ud800",      "\\u00e9", "\\u00E9",    "<",       "&",       "\xe2\x80\xa8",
      "\xe2\x82\xac", "\x01",    "caf\xc3\xa9"};
  for (int c = 0; c < 0x80; ++c) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\u%04x", c);
    pieces.push_back(hex);
    std::snprintf(hex, sizeof hex, "\\u%04X", c);
    pieces.push_back(hex);
  }
  for (const auto& piece : pieces) {
    // Also escapes that cross a 32-byte block and several stops in one block.
    for (const std::string& content :
         {piece, "ab" + piece + "cd", std::string(20, 'x') + piece,
          std::string(29, 'x') + piece + piece + "y", std::string(31, 'x') + piece + "<"}) {
      SCOPED_TRACE(content);
      std::string written;
      ASSERT_TRUE(qm::json::appendStringContent(written, content));
      bool escaped = false;
      bool kept =
          qm::json::canonicalRun(content.data(), 0, content.size(), escaped) == content.size();
      // The same where the bytes after the content may be read (by wider loads).
      for (std::size_t at = 0; at < 40; at += 13) {
        std::string padded = std::string(at, 'p') + content + std::string(64, '&');
        bool paddedEscaped = false;
        EXPECT_EQ(
            qm::json::canonicalRun(padded.data() + at, 0, content.size(), paddedEscaped, true),
            qm::json::canonicalRun(content.data(), 0, content.size(), escaped));
        EXPECT_EQ(paddedEscaped, escaped);
      }
      EXPECT_EQ(kept, written == "\"" + content + "\"");
      if (kept) {
        EXPECT_EQ(escaped, content.find('\\') != std::string::npos);
      }
    }
  }
}
