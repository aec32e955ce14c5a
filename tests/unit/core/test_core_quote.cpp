#include "core/quote.hpp"

#include <string>

#include <gtest/gtest.h>

namespace {

TEST(Quote, EscapesWhatDoesNotShow) {
  struct Case {
    std::string in;
    std::string want;
  } cases[] = {
      {"", "\"\""},
      {"LIST", "\"LIST\""},
      {"a \"b\" \\c", R"("a \"b\" \\c")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string("\0\x1b\x7f", 3), R"("\x00\x1b\x7f")"},
      {"caf\xc3\xa9 \xe6\x97\xa5", "\"caf\xc3\xa9 \xe6\x97\xa5\""}, // printable non-ASCII stays
      {"\xff"
       "a\xc3",
       R"("\xffa\xc3")"}, // bytes that are not UTF-8
      {"\xc2\xa0\xe2\x80\x8b\xef\xbb\xbf", R"("\u00a0\u200b\ufeff")"},
      {"\xf3\xa0\x80\x81", R"("\U000e0001")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(qm::quote(c.in), c.want);
  }
}

// Names and error texts from outside go to the terminal and to log lines: none may break the
// line, forge another entry or send the terminal a control sequence; ordinary text is unchanged.
TEST(Visible, EscapesControlsButLeavesTextAlone) {
  struct Case {
    std::string in;
    std::string want;
  } cases[] = {
      {"report \"final\" (v2) \\ notes.pdf", "report \"final\" (v2) \\ notes.pdf"},
      {"caf\xc3\xa9 \xf0\x9f\x8e\x89", "caf\xc3\xa9 \xf0\x9f\x8e\x89"},
      {"a.txt\n2024-01-01T00:00:00Z forged entry", R"(a.txt\n2024-01-01T00:00:00Z forged entry)"},
      {"x\r\ty", R"(x\r\ty)"},
      {"\x1b]0;title\x07\x1b[2J", R"(\x1b]0;title\a\x1b[2J)"},
      {std::string("a\0b", 3), R"(a\x00b)"},
      {"\xc2\x9b"
       "31m",
       R"(\u009b31m)"},                            // C1 control sequence introducer
      {"\xe2\x80\xaetxt.exe", R"(\u202etxt.exe)"}, // right-to-left override
      {"\xff", R"(\xff)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(qm::visible(c.in), c.want);
  }
  EXPECT_EQ(qm::visibleLines("line one\x1b[1m\n    \xe2\x86\xb3 two\r"),
            "line one\\x1b[1m\n    \xe2\x86\xb3 two\\r");
}

} // namespace
