#include "commands/run_status.hpp"

#include <chrono>
#include <string>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// The text of the status line: the count, the messages, a wait while there is one, and the time
// left once a conversation that needed work is done and a few seconds have passed.
TEST(RunStatus, SaysHowFarAlongAndHowLongIsLeft) {
  qm::Context ctx;
  qm::RunStatus status(ctx, 10, 4); // 6 of them skipped
  EXPECT_EQ(status.text(0s), "0/10 conversations, 0 messages");
  for (int i = 0; i < 6; ++i) {
    status.done(false);
  }
  ctx.countMessages(1234);
  EXPECT_EQ(status.text(30s), "6/10 conversations, 1234 messages"); // skipped ones cost nothing
  status.done(true);
  EXPECT_EQ(status.text(4s), "7/10 conversations, 1234 messages"); // too early to say
  EXPECT_EQ(status.text(40s), "7/10 conversations, 1234 messages, about 2m left");
  ctx.noteWait(std::chrono::steady_clock::now() + 8s);
  ctx.noteWait(std::chrono::steady_clock::now() + 2s); // the longer wait counts
  EXPECT_EQ(status.text(40s), "7/10 conversations, 1234 messages, rate limited: 8s, about 2m left");
  for (int i = 0; i < 3; ++i) {
    status.done(true);
  }
  EXPECT_EQ(status.text(50s).find("left"), std::string::npos); // nothing left to estimate
}

TEST(RunStatus, RoughDurations) {
  struct Case {
    std::chrono::seconds left;
    const char* want;
  } cases[] = {{0s, "0s"},     {59s, "59s"},    {60s, "1m"},      {89s, "1m"},      {90s, "2m"},
               {3569s, "59m"}, {3570s, "1h0m"}, {4800s, "1h20m"}, {90000s, "25h0m"}};
  for (const auto& c : cases) {
    EXPECT_EQ(qm::roughDuration(c.left), c.want) << c.left.count();
  }
}

} // namespace
