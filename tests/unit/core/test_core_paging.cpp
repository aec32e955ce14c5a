#include "core/paging.hpp"

#include <gtest/gtest.h>

namespace {

// A cursor that comes back, at once or after a cycle, ends the paging.
TEST(CursorTrail, FailsOnACursorHandedOutBefore) {
  qm::CursorTrail trail;
  EXPECT_TRUE(trail.next("c1"));
  EXPECT_TRUE(trail.next("c2"));
  auto again = trail.next("c1");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(),
            "slack sent the cursor \"c1\" a second time; the paging would never end");
  qm::CursorTrail other;
  EXPECT_TRUE(other.next("c1")); // each paging keeps its own trail
}

} // namespace
