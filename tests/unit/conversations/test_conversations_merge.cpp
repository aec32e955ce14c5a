/*
 * Covers the ordering of message timestamps and the merge that relies on sorted messages to
 * combine an archive with a fresh fetch. Merge results are compared through their JSON text, which
 * shows both the order and which side's copy was kept.
 */
#include "conversations/merge.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using qm::slack::MessageRecord;

// The order is strict, so equal timestamps give false. In the fraction case ".1" comes after
// ".000200" because its first digit, 1, is greater than 0.
TEST(TsBefore, NumbersWhereBothAreNumbers) {
  struct Case {
    const char* a;
    const char* b;
    bool want;
  } cases[] = {
      {"1700000000.000100", "1700000000.000200", true},
      {"1700000000.000200", "1700000000.000100", false},
      {"999999999.900000", "1000000000.000000", true}, // fewer digits: earlier
      {"1700000000.1", "1700000000.000200", false},    // fractions digit by digit
      {"1700000000", "1700000000.000001", true},
      {"1700000000.000100", "1700000000.000100", false},
      {"", "1700000000.000100", true}, // not a number: bytes
      {"abc", "abd", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " < " + c.b);
    EXPECT_EQ(qm::tsBefore(c.a, c.b), c.want);
  }
}

MessageRecord record(const std::string& ts, const std::string& json) {
  MessageRecord m;
  m.ts = ts;
  m.json = json;
  return m;
}

std::vector<std::string> jsons(const std::vector<MessageRecord>& list) {
  std::vector<std::string> out;
  for (const auto& m : list) {
    out.push_back(m.json);
  }
  return out;
}

// New ones are added in their place, both-have ones are taken as Slack sends them now, and
// what only the archive has stays.
TEST(MergeMessages, SlackWinsWhatBothHaveAndNothingIsLost) {
  // The archive comes first, then the fetched list. 2.5 and 5.1 are new and 2.1 has changed; 3.1,
  // found only in the archive, stays in place and adds to neither count.
  qm::UpdateCounts counts;
  auto merged = qm::mergeMessages(
      {record("1.1", "a"), record("2.1", "b"), record("3.1", "deleted"), record("4.1", "d")},
      {record("1.1", "a"), record("2.1", "b, edited"), record("2.5", "new"), record("4.1", "d"),
       record("5.1", "newest")},
      counts);
  EXPECT_EQ(jsons(merged),
            (std::vector<std::string>{"a", "b, edited", "new", "deleted", "d", "newest"}));
  EXPECT_EQ(counts.newMessages, 2u);
  EXPECT_EQ(counts.changedMessages, 1u);
  EXPECT_TRUE(counts.any());

  // Identical JSON on both sides counts as no change, so any() stays false.
  qm::UpdateCounts none;
  EXPECT_EQ(jsons(qm::mergeMessages({record("1.1", "a")}, {record("1.1", "a")}, none)),
            (std::vector<std::string>{"a"}));
  EXPECT_FALSE(none.any());
}

} // namespace
