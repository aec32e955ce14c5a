/*
 * Runs qm::withRetry on small lambdas that count their calls and return a scripted error or value.
 * A rate-limit error prints one waiting line, is waited out and leads to another call; a different
 * error comes back at once, and a cancelled qm::Context ends the wait. The waits are real, about
 * four seconds in total. Standard output is captured around the calls so that the printed lines
 * can be compared whole.
 */
#include "core/retry.hpp"

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// The wait goes in twice: as words in the message and as a value beside the kind. With 0s the
// message still says 0s while the printed line says 10s, so that line does not come from this
// text.
qm::Error rateLimit(std::chrono::seconds wait) {
  return qm::Error("slack rate limit exceeded, retry after " + qm::formatDuration(wait),
                   qm::ErrorKind::rateLimited, wait);
}

TEST(WithRetry, RepeatsARateLimitedCallUntilItSucceeds) {
  qm::Context ctx;
  int calls = 0;
  testing::internal::CaptureStdout();
  auto result = qm::withRetry(ctx, "conversations.history", [&]() -> qm::Result<int> {
    ++calls;
    // Calls 1 to 3 fail and call 4 returns 42, which gives four calls but three waiting lines.
    if (calls <= 3) {
      return qm::fail(rateLimit(1s));
    }
    return 42;
  });
  // Capturing ends before the first ASSERT, which leaves the test on failure and would keep
  // standard output redirected.
  std::string out = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, 42);
  EXPECT_EQ(calls, 4);
  EXPECT_EQ(out, "    rate limited on conversations.history; waiting 1s...\n"
                 "    rate limited on conversations.history; waiting 1s...\n"
                 "    rate limited on conversations.history; waiting 1s...\n");
}

TEST(WithRetry, RetriesAWrappedRateLimitError) {
  qm::Context ctx;
  int calls = 0;
  testing::internal::CaptureStdout();
  auto result = qm::withRetry(ctx, "users.info", [&]() -> qm::Result<std::string> {
    if (++calls == 1) {
      // Kind and wait must survive wrap(), or the error would come back after one call. The
      // printed name is the label given to withRetry, not this prefix.
      return qm::fail(rateLimit(1s).wrap("users.info(U1)"));
    }
    return std::string("ada");
  });
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "    rate limited on users.info; waiting 1s...\n");
  ASSERT_TRUE(result);
  EXPECT_EQ(calls, 2);
}

TEST(WithRetry, PassesOtherErrorsThroughAtOnce) {
  qm::Context ctx;
  int calls = 0;
  testing::internal::CaptureStdout();
  auto result = qm::withRetry(ctx, "pins.list", [&]() -> qm::Result<int> {
    ++calls;
    return qm::fail(qm::Error("slack server error: 500 Internal Server Error").wrap("pins.list"));
  });
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(calls, 1);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "pins.list: slack server error: 500 Internal Server Error");
  EXPECT_EQ(result.error().kind(), qm::ErrorKind::other);
}

// A wait of zero means "the service named none": ten seconds. The context is cancelled by the
// call itself, so the wait that follows the line must end at once instead of taking 10 s.
TEST(WithRetry, ZeroWaitMeansTenSecondsAndACancelledContextEndsItAtOnce) {
  qm::Context ctx;
  int calls = 0;
  testing::internal::CaptureStdout();
  auto started = std::chrono::steady_clock::now();
  auto result = qm::withRetry(ctx, "users.info", [&]() -> qm::Result<int> {
    ++calls;
    ctx.cancel();
    return qm::fail(rateLimit(0s));
  });
  auto elapsed = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "    rate limited on users.info; waiting 10s...\n");
  EXPECT_EQ(calls, 1);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "context canceled");
  EXPECT_EQ(result.error().kind(), qm::ErrorKind::cancelled);
  // Half of the ten seconds announced, so a wait slept in full fails here.
  EXPECT_LT(elapsed, 5s);
}

TEST(WithRetry, CancellingDuringTheWaitEndsItAtOnce) {
  qm::Context ctx;
  int calls = 0;
  testing::internal::CaptureStdout();
  std::thread interrupter([&] {
    std::this_thread::sleep_for(200ms);
    ctx.cancel();
  });
  auto started = std::chrono::steady_clock::now();
  auto result = qm::withRetry(ctx, "users.info", [&]() -> qm::Result<int> {
    ++calls;
    return qm::fail(rateLimit(30s));
  });
  auto elapsed = std::chrono::steady_clock::now() - started;
  // Joined before the ASSERT below: leaving the test with a joinable std::thread would call
  // std::terminate.
  interrupter.join();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "    rate limited on users.info; waiting 30s...\n");
  EXPECT_EQ(calls, 1);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "context canceled");
  EXPECT_LT(elapsed, 10s);
}

} // namespace
