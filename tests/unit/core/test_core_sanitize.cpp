/*
 * Checks how outside text becomes a single file or folder name, and which names are accepted as
 * they stand.
 */
#include "core/sanitize.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

// Trimming comes before the cut to 80 characters: 79 letters and ".bbbb" make 84, and the dot that
// the cut leaves at the end stays.
TEST(Sanitize, Cases) {
  struct Case {
    std::string in;
    std::string want;
  } cases[] = {
      {"", "unnamed"},
      {" . .. ", "unnamed"},
      {"a/b:c", "a_b_c"},
      {"\xc3\xa9", "_"},  // one accented letter
      {"\xff\xfe", "__"}, // two invalid bytes
      {"\xe2\x82", "__"}, // a cut sequence: each byte alone
      {"  .report.pdf. ", "report.pdf"},
      {"design (archived)", "design _archived_"},
      {"Night Owl", "Night Owl"},
      {std::string(79, 'a') + ".bbbb", std::string(79, 'a') + "."},
      {"..." + std::string(90, 'x'), std::string(80, 'x')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(qm::sanitize(c.in), c.want);
  }
}

TEST(IsSafePathComponent, RefusesWhatCouldLeaveTheFolder) {
  EXPECT_TRUE(qm::isSafePathComponent("D012AB"));
  EXPECT_TRUE(qm::isSafePathComponent("F1..x"));
  // The explicit length keeps the NUL and the b; a plain literal would end after the a.
  for (const std::string& bad :
       std::vector<std::string>{"", ".", "..", "a/b", "..\\x", std::string("a\0b", 3)}) {
    EXPECT_FALSE(qm::isSafePathComponent(bad)) << bad;
  }
}
