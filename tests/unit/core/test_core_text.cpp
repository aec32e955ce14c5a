// Texts of libraries and of the system inside sentences of ours.
#include "core/text.hpp"

#include <gtest/gtest.h>

namespace {

TEST(SentencePart, LowerCasesOnlyAPlainFirstWord) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"No such file or directory\n", "no such file or directory"},
      {"Permission denied \r\n", "permission denied"},
      {"A problem", "a problem"},
      // Acronyms and words with capitals inside keep them.
      {"SSL: no alternative certificate subject name matches target host name",
       "SSL: no alternative certificate subject name matches target host name"},
      {"URL using bad/illegal format or missing URL",
       "URL using bad/illegal format or missing URL"},
      {"IPv6 numerical address used in URL without brackets",
       "IPv6 numerical address used in URL without brackets"},
      {"HTTP2 framing layer", "HTTP2 framing layer"},
      {"already lower", "already lower"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(qm::sentencePart(c.in), c.want) << c.in;
  }
}

} // namespace
