/*
 * Checks the texts made from durations and points in time: short durations, RFC 3339 stamps and
 * the minute-precise display. The tests that depend on the local zone share a fixture and choose a
 * zone by name before they compare.
 */
#include "core/timefmt.hpp"

#include <cstdlib>
#include <ctime>

#include <gtest/gtest.h>

#include "support/support.hpp"

using namespace std::chrono;

// Zero units are dropped only in front of the first one that counts: 3600 s keeps its minutes and
// seconds as 1h0m0s. A fraction loses its trailing zeros, so 250 ms after two minutes reads
// 2m0.25s.
TEST(FormatDuration, HoursMinutesSecondsWithLeadingZeroUnitsLeftOut) {
  struct Case {
    nanoseconds d;
    const char* want;
  } cases[] = {
      {seconds{0}, "0s"},
      {seconds{10}, "10s"},
      {seconds{60}, "1m0s"},
      {seconds{3725}, "1h2m5s"},
      {seconds{3600}, "1h0m0s"},
      {milliseconds{1500}, "1.5s"},
      {minutes{2} + milliseconds{250}, "2m0.25s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(qm::formatDuration(c.d), c.want);
  }
}

TEST(RoundToSeconds, HalvesRoundUp) {
  EXPECT_EQ(qm::roundToSeconds(milliseconds{499}), seconds{0});
  EXPECT_EQ(qm::roundToSeconds(milliseconds{500}), seconds{1});
  EXPECT_EQ(qm::roundToSeconds(milliseconds{1500}), seconds{2});
}

class LocalZone : public ::testing::Test {
protected:
  void use(const char* tz) { m_zone.use(tz); }
  qmtest::LocalZone m_zone;
};

TEST_F(LocalZone, Rfc3339CarriesTheOffsetOrZ) {
  auto t = system_clock::from_time_t(1709647629); // 2024-03-05T14:07:09Z
  EXPECT_EQ(qm::rfc3339Utc(t), "2024-03-05T14:07:09Z");
  use("Asia/Kolkata");
  EXPECT_EQ(qm::rfc3339Local(t), "2024-03-05T19:37:09+05:30");
  EXPECT_EQ(qm::rfc3339Utc(t), "2024-03-05T14:07:09Z");
  use("America/St_Johns");
  EXPECT_EQ(qm::rfc3339Local(t), "2024-03-05T10:37:09-03:30");
  use("UTC");
  EXPECT_EQ(qm::rfc3339Local(t), "2024-03-05T14:07:09Z");
}

TEST_F(LocalZone, TimeDisplayIsLocalWithoutSeconds) {
  use("Asia/Kolkata");
  EXPECT_EQ(qm::timeDisplay(1709647629), "2024-03-05 19:37");
  // A missing time has a fixed text that the zone, still Asia/Kolkata here, does not shift.
  EXPECT_EQ(qm::timeDisplay(std::nullopt), "0001-01-01 00:00");
  use("UTC");
  struct Case {
    std::int64_t seconds;
    const char* shown;
  };
  // Covers times before 1970 and the step from 9999 to a year of five digits.
  for (const Case& c :
       {Case{0, "1970-01-01 00:00"}, Case{1000000000, "2001-09-09 01:46"},
        Case{-61000000000, "0036-12-26 11:33"}, Case{253402300740, "9999-12-31 23:59"},
        Case{253402300800, "10000-01-01 00:00"}}) {
    SCOPED_TRACE(c.seconds);
    EXPECT_EQ(qm::timeDisplay(c.seconds), c.shown);
  }
}
