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

} // namespace
