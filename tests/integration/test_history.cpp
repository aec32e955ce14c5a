// History and thread retrieval against the fake server: paging, order, threads, failures.
#include "conversations/history.hpp"

#include <string>
#include <vector>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "fake_slack/fake_slack.hpp"

namespace {

// A fixture of one conversation C1 with `messages` (oldest first) and `replies`.
std::string fixture(const std::vector<std::string>& messages, const std::string& replies = "{}",
                    int pageSizeCap = 0) {
  std::string list;
  for (const auto& m : messages) {
    // The comma goes before every item but the first, so an empty list gives a valid empty array.
    list += (list.empty() ? "" : ",") + m;
  }
  // Doubled braces are fmt's escape for single ones in the JSON. A page_size_cap of 0 sets no cap,
  // so pages are then as long as the client asks for.
  return fmt::format(R"({{"token": "xoxp-test", "page_size_cap": {},
    "conversations": [{{"id": "C1", "is_private": true, "name": "dev",
                        "messages": [{}], "replies": {}}}]}})",
                     pageSizeCap, list, replies);
}

std::string msg(const std::string& ts, const std::string& extra = "") {
  // The extra fields go in after the timestamp as ready-made JSON members, without a leading
  // comma.
  return fmt::format(R"({{"type": "message", "user": "U1", "text": "m", "ts": "{}"{}}})", ts,
                     extra.empty() ? "" : ", " + extra);
}

std::vector<std::string> timestamps(const std::vector<qm::slack::MessageRecord>& messages) {
  std::vector<std::string> out;
  for (const auto& m : messages) {
    out.push_back(m.ts);
  }
  return out;
}

// A test calls serve() first, then fetch(), and then looks at the result, at the printed text in
// `out` and at the server's request log. serve() may be called again within a test; it starts over
// with a new server and new clients.
class FetchHistory : public ::testing::Test {
protected:
  void serve(std::string fixtureJson) {
    client.reset(); // first, so that no kept-alive connection holds up the old server
    repliesClient.reset();
    server = std::make_unique<fake::FakeSlack>(std::move(fixtureJson));
    server->start();
    client = std::make_unique<qm::slack::Client>("xoxp-test", server->apiUrl());
    // The replies client is made from the main one, so it has to come after it and be replaced
    // along with it.
    repliesClient = client->twin();
  }

  // Run fetchHistory on C1 and keep what it printed.
  qm::Result<qm::History> fetch() {
    ::testing::internal::CaptureStdout();
    auto result = qm::fetchHistory(ctx, *client, *repliesClient, "C1");
    // Text still in the stdio buffer must reach the captured stream before the capture ends.
    std::fflush(stdout);
    out = ::testing::internal::GetCapturedStdout();
    return result;
  }

  // Returns copies in the order of the log, so that callers may use [] on the params, which would
  // not work on a const map.
  std::vector<fake::Request> calls(const std::string& method) const {
    std::vector<fake::Request> found;
    for (auto& r : server->requests()) {
      if (r.method == method) {
        found.push_back(r);
      }
    }
    return found;
  }

  qm::Context ctx;
  std::unique_ptr<fake::FakeSlack> server;
  std::unique_ptr<qm::slack::Client> client;
  std::unique_ptr<qm::slack::Client> repliesClient;
  std::string out;
};

TEST_F(FetchHistory, PagesBackInTimeAndReturnsOldestFirst) {
  std::vector<std::string> messages;
  std::vector<std::string> want;
  for (int i = 0; i < 417; ++i) {
    // The timestamps rise by a second each, with the fraction padded to six digits: i = 5 gives
    // 1700000005.000005. The strings must come back exactly, zeros included.
    want.push_back(fmt::format("{}.{:06d}", 1700000000 + i, i));
    messages.push_back(msg(want.back()));
  }
  serve(fixture(messages));

  auto history = fetch();
  ASSERT_TRUE(history) << history.error().message();
  // 417 messages make two full pages of 200 and a rest of 17. The server sends the newest first,
  // so the expected order shows that the whole list was turned round, not only each page.
  EXPECT_EQ(out, "    history page 1: 200 messages (total 200)\n"
                 "    history page 2: 200 messages (total 400)\n"
                 "    history page 3: 17 messages (total 417)\n");
  EXPECT_EQ(timestamps(history->messages), want);
  EXPECT_TRUE(history->threads.empty());

  auto pages = calls("conversations.history");
  ASSERT_EQ(pages.size(), 3u);
  // The first request must leave the cursor out, not send an empty one. The next two must each
  // carry the cursor of the page before, hence two different values.
  EXPECT_EQ(pages[0].params.count("cursor"), 0u);
  EXPECT_NE(pages[1].params["cursor"], "");
  EXPECT_NE(pages[2].params["cursor"], pages[1].params["cursor"]);
  EXPECT_EQ(calls("conversations.replies").size(), 0u);
}

TEST_F(FetchHistory, StopsUnlessMoreIsPromisedWithACursor) {
  // Another page may be asked for only when has_more is true and a cursor that is not empty comes
  // with it. Each case breaks one half of that rule.
  struct Case {
    const char* name;
    const char* body;
  } cases[] = {
      {"more without a cursor",
       R"({"ok":true,"messages":[{"ts":"1.0"}],"has_more":true,"response_metadata":{"next_cursor":""}})"},
      {"more without metadata", R"({"ok":true,"messages":[{"ts":"1.0"}],"has_more":true})"},
      {"a cursor without more",
       R"({"ok":true,"messages":[{"ts":"1.0"}],"has_more":false,"response_metadata":{"next_cursor":"bz0x"}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The server really has two messages, while the canned answer shows one. If the client did ask
    // again, it would get a normal answer, and the totals and the call count would give it away.
    serve(fixture({msg("1.0"), msg("2.0")}));
    fake::Fault f;
    f.body = c.body;
    f.contentType = "application/json";
    server->addFault("conversations.history", 1, f);
    auto history = fetch();
    ASSERT_TRUE(history) << history.error().message();
    EXPECT_EQ(out, "    history page 1: 1 messages (total 1)\n");
    EXPECT_EQ(server->count("conversations.history"), 1);
  }
}

TEST_F(FetchHistory, FetchesTheRepliesOfEveryThreadParentInOrder) {
  // Pages of two: the server repeats the parent at the top of every page of a thread.
  serve(fixture(
      {
          msg("1.0"),
          msg("2.0", R"("thread_ts": "2.0", "reply_count": 3)"),
          msg("2.2", R"("thread_ts": "2.0", "subtype": "thread_broadcast")"), // shown in channel
          msg("3.0", R"("thread_ts": "3.0", "reply_count": 0)"), // its replies were deleted
          msg("4.0", R"("thread_ts": "4.0", "reply_count": 1)"), // only the parent comes back
          msg("5.0", R"("reply_count": 2)"),
      },
      R"({"2.0": [{"ts": "2.0", "thread_ts": "2.0"}, {"ts": "2.1", "thread_ts": "2.0"},
                  {"ts": "2.2", "thread_ts": "2.0"}, {"ts": "2.3", "thread_ts": "2.0"}],
          "4.0": [{"ts": "4.0", "thread_ts": "4.0"}]})",
      2));

  auto history = fetch();
  ASSERT_TRUE(history) << history.error().message();
  EXPECT_EQ(out, "    history page 1: 2 messages (total 2)\n"
                 "    history page 2: 2 messages (total 4)\n"
                 "    history page 3: 2 messages (total 6)\n"
                 "    thread 2.0: 3 replies\n"
                 "    thread 4.0: 0 replies\n");
  // The broadcast 2.2 stays in the channel's list and also appears among the replies of 2.0 below.
  EXPECT_EQ(timestamps(history->messages),
            (std::vector<std::string>{"1.0", "2.0", "2.2", "3.0", "4.0", "5.0"}));
  // Only 2.0 and 4.0 count as parents: 2.2 points to another message, 3.0 has a reply count of 0,
  // and 5.0 has a count but no thread_ts. The size is checked first, because [] on the map would
  // add a missing thread.
  ASSERT_EQ(history->threads.size(), 2u);
  // The parent heads both pages of replies and must be dropped from each, not only from the first.
  EXPECT_EQ(timestamps(history->threads["2.0"]), (std::vector<std::string>{"2.1", "2.2", "2.3"}));
  EXPECT_TRUE(history->threads["4.0"].empty());

  std::vector<std::string> asked;
  // Thread 2.0 is asked for twice because its three replies need two pages of two. The printed
  // lines above run oldest first all the same, so the order of asking and the order of printing
  // differ.
  for (auto& r : calls("conversations.replies")) {
    asked.push_back(r.params["ts"]);
  }
  // Asked for as their pages come in: 4.0 is on the newest page.
  EXPECT_EQ(asked, (std::vector<std::string>{"4.0", "2.0", "2.0"}));
}

TEST_F(FetchHistory, AFailureEndsTheRetrievalWithTheMethodAndIds) {
  auto fourThreads =
      fixture({msg("1.0", R"("thread_ts": "1.0", "reply_count": 1)"),
               msg("2.0", R"("thread_ts": "2.0", "reply_count": 1)"),
               msg("3.0", R"("thread_ts": "3.0", "reply_count": 1)"),
               msg("4.0", R"("thread_ts": "4.0", "reply_count": 1)")},
              R"({"1.0": [{"ts": "1.0"}, {"ts": "1.1"}], "2.0": [{"ts": "2.0"}, {"ts": "2.1"}],
          "3.0": [{"ts": "3.0"}, {"ts": "3.1"}], "4.0": [{"ts": "4.0"}, {"ts": "4.1"}]})",
              2);
  // Threads are fetched as their pages come in (newest page first, each page as Slack sends
  // it), so the third thread asked for is 2.0; the ones fetched before it are printed, oldest
  // first. A history page that fails stops the replies of the pages before it.
  struct Case {
    // Calls are counted from 1. In the first case the number of reply calls is a range, since
    // either none, one or both threads of page 1 may have been asked for when page 2 fails. In the
    // second it is exact: 4.0, 3.0, then the failing 2.0, and 1.0 is never asked for.
    const char* method;
    int call;
    const char* want;
    int minReplyCalls;
    int maxReplyCalls;
    const char* wantOut;
  } cases[] = {
      {"conversations.history", 2, "conversations.history(C1): internal_error", 0, 2,
       "    history page 1: 2 messages (total 2)\n"},
      {"conversations.replies", 3, "conversations.replies(C1, 2.0): internal_error", 3, 3,
       "    history page 1: 2 messages (total 2)\n"
       "    history page 2: 2 messages (total 4)\n"
       "    thread 3.0: 1 replies\n"
       "    thread 4.0: 1 replies\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    serve(fourThreads);
    fake::Fault f;
    f.okFalse = "internal_error";
    server->addFault(c.method, c.call, f);
    auto history = fetch();
    ASSERT_FALSE(history);
    // The message names the method, the channel and, for replies, the thread, followed by Slack's
    // error code.
    EXPECT_EQ(history.error().message(), c.want);
    EXPECT_EQ(out, c.wantOut);
    EXPECT_GE(server->count("conversations.replies"), c.minReplyCalls);
    EXPECT_LE(server->count("conversations.replies"), c.maxReplyCalls);
  }
}

TEST_F(FetchHistory, WaitsOutRateLimitsNamingTheMethod) {
  // With one message per page, 2.0 comes first and the parent 1.0 only on the second page. Its
  // replies cannot be asked for before the history's wait is over, which fixes the order of the
  // printed lines.
  serve(fixture({msg("1.0", R"("thread_ts": "1.0", "reply_count": 1)"), msg("2.0")},
                R"({"1.0": [{"ts": "1.0"}, {"ts": "1.1"}]})", 1));
  fake::Fault limited;
  limited.status = 429;
  limited.retryAfter = "1";
  server->addFault("conversations.history", 2, limited);
  server->addFault("conversations.replies", 1, limited);

  auto history = fetch();
  ASSERT_TRUE(history) << history.error().message();
  // The limited calls are repeated, not skipped: page 2 and the thread both arrive after their
  // waits. The seconds shown are those of Retry-After.
  EXPECT_EQ(out, "    history page 1: 1 messages (total 1)\n"
                 "    rate limited on conversations.history; waiting 1s...\n"
                 "    history page 2: 1 messages (total 2)\n"
                 "    rate limited on conversations.replies; waiting 1s...\n"
                 "    thread 1.0: 1 replies\n");
  EXPECT_EQ(timestamps(history->threads["1.0"]), std::vector<std::string>{"1.1"});
}

} // namespace
