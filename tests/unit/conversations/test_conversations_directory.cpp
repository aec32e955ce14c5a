#include "conversations/directory.hpp"

#include <string>

#include <gtest/gtest.h>

namespace {

TEST(DirName, TypeSanitizedNameAndId) {
  struct Case {
    qm::convInfo conv;
    std::string want;
  } cases[] = {
      {{"D1", "dm", "Night Owl"}, "dm-Night Owl-D1"},
      {{"D2", "dm", "Night Owl (deactivated)"}, "dm-Night Owl _deactivated_-D2"},
      {{"G1", "private-channel", "design (archived)"}, "private-channel-design _archived_-G1"},
      {{"C1", "group-dm", "mpdm-ada--bob--cy-1"}, "group-dm-mpdm-ada--bob--cy-1-C1"},
      {{"D3", "dm", ""}, "dm-unnamed-D3"},
      {{"D4", "dm", "../../etc"}, "dm-_.._etc-D4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(qm::dirName(c.conv), c.want);
  }
}

} // namespace
