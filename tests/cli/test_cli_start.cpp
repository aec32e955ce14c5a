// Start-up of the program: token checks, authentication, greeting, dispatch and exit status.

#include <chrono>
#include <csignal>
#include <string>

#include <gtest/gtest.h>

#include "fake_slack/fake_slack.hpp"
#include "support/support.hpp"

namespace {

using namespace std::chrono_literals;

// Goes to standard output once auth.test has succeeded, so its presence in an expected output also
// tells how far the run got.
const char* const kGreeting = "Authenticated as ada in workspace Example Co\n\n";
const char* const kEmptyList = "dm (0):\n\ngroup-dm (0):\n\nprivate-channel (0):\n\n"
                               "total: 0 conversations\n";

// The fixture for a server that knows one token; its user and team are the ones kGreeting spells
// out. The token is pasted into the JSON unescaped, so it must not contain quotes or backslashes.
std::string workspace(const std::string& token = "xoxp-test") {
  return R"({"token": ")" + token + R"(", "auth": {"user": "ada", "team": "Example Co"}})";
}

// Gives each test its own running server and an empty working directory.
struct StartTest : testing::Test {
  StartTest() : fake(workspace()) { fake.start(); }

  // Arguments and working directory are always set here, while emplace keeps an address or token
  // that the caller has already put into the environment.
  qmtest::RunResult run(std::vector<std::string> args, qmtest::RunOptions options = {}) {
    options.args = std::move(args);
    options.cwd = dir.path();
    options.env.emplace("SLACK_API_URL", fake.apiUrl());
    options.env.emplace("SLACK_USER_TOKEN", "xoxp-test");
    return qmtest::runQuillmoor(options);
  }

  fake::FakeSlack fake;
  qmtest::TempDir dir;
};

TEST_F(StartTest, WithoutATokenNothingIsSent) {
  const std::string want = "error: SLACK_USER_TOKEN environment variable is not set\n"
                           "set it to your Slack user token (starts with xoxp-) and re-run\n";
  // An empty variable must be treated just like a missing one. The options are built by hand
  // because run() would supply a token.
  for (bool set : {false, true}) {
    SCOPED_TRACE(set ? "empty" : "unset");
    qmtest::RunOptions options;
    options.args = {"fetch"};
    options.cwd = dir.path();
    options.env = {{"SLACK_API_URL", fake.apiUrl()}};
    if (set) {
      options.env["SLACK_USER_TOKEN"] = "";
    }
    auto result = qmtest::runQuillmoor(options);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, want);
  }
  // Not even auth.test was called: the token is checked before anything goes over the network.
  EXPECT_TRUE(fake.requests().empty());
}

TEST_F(StartTest, CommandLineAfterTheGreeting) {
  const std::string unknown =
      " (available: list, fetch, export, update, site, users, getfiles, emoji, pins, stars, "
      "zip, manifest, help, version)\n";
  // Every case authenticates first, so even a wrong command prints the greeting. No arguments
  // means list, but an empty argument is an unknown command; names are case-sensitive, and list
  // ignores what follows it. The unknown name is quoted with escapes, so li"st plus a newline is
  // shown as "li\"st\n" and the message stays on one line.
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
  } cases[] = {
      {{}, 0, std::string(kGreeting) + kEmptyList, ""},
      {{"list", "extra"}, 0, std::string(kGreeting) + kEmptyList, ""},
      {{""}, 1, kGreeting, "unknown command \"\"" + unknown},
      {{"LIST"}, 1, kGreeting, "unknown command \"LIST\"" + unknown},
      {{"li\"st\n"}, 1, kGreeting, "unknown command \"li\\\"st\\n\"" + unknown},
      {{"fetch"}, 1, kGreeting, "usage: quillmoor fetch <conversation-id>\n"},
      {{"getfiles"}, 1, kGreeting, "usage: quillmoor getfiles <path-to-unzipped-admin-export>\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    auto result = run(c.args);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
  }
}

TEST_F(StartTest, TokenWithoutTheUserPrefixWarnsAndGoesOn) {
  const std::string warning = "warning: token does not start with xoxp-; this tool needs a USER "
                              "token to see your own DMs and private channels\n";
  // The fixture's own server knows only xoxp-test, so a second one that accepts abcd is needed to
  // show that the warning alone does not stop a run. With xoxb-test the same warning is followed
  // by the server's refusal.
  fake::FakeSlack shortToken(workspace("abcd"));
  shortToken.start();
  struct Case {
    std::string token;
    std::string apiUrl;
    int status;
    std::string out;
    std::string err;
  } cases[] = {
      {"xoxb-test", fake.apiUrl(), 1, "", warning + "error: auth.test failed: invalid_auth\n"},
      {"abcd", shortToken.apiUrl(), 0, std::string(kGreeting) + kEmptyList, warning},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.token);
    qmtest::RunOptions options;
    options.cwd = dir.path();
    options.env = {{"SLACK_API_URL", c.apiUrl}, {"SLACK_USER_TOKEN", c.token}};
    auto result = qmtest::runQuillmoor(options);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
  }
}

// Each case fails one API method on every call, and the error names that method.
TEST_F(StartTest, FailuresEndWithStatusOne) {
  struct Case {
    const char* method;
    fake::Fault fault;
    std::string err;
  } cases[] = {
      {"auth.test", fake::Fault::httpStatus(500),
       "error: auth.test failed: slack server error: 500 Internal Server Error\n"},
      // auth.test is not retried: a rate limit is a failure at once.
      {"auth.test", fake::Fault::rateLimited("1"),
       "error: auth.test failed: slack rate limit exceeded, retry after 1s\n"},
      {"users.conversations", fake::Fault::slackError("missing_scope"),
       "error: users.conversations: missing_scope\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    // The server is shared by the cases and a permanent fault would outlive its own case: a
    // leftover auth.test fault would stop the users.conversations case before its call. Clearing
    // the requests keeps the count below to this run alone.
    fake.clearFaults();
    fake.clearRequests();
    fake.addFaultAlways(c.method, c.fault);
    auto result = run({"list"});
    EXPECT_EQ(result.status, 1);
    // A failure in auth.test comes before the greeting, one in users.conversations after it.
    EXPECT_EQ(result.out, std::string(c.method) == "auth.test" ? "" : kGreeting);
    EXPECT_EQ(result.err, c.err);
    // One call means no retry, which holds for the server error and the missing scope as well as
    // for the rate limit.
    EXPECT_EQ(fake.count(c.method), 1);
  }
}

// Either signal cancels the call in flight; the second of two is absorbed while the program
// winds down, so it still ends with its own error instead of being killed.
TEST_F(StartTest, SignalsEndACallInFlight) {
  struct Case {
    const char* method;
    int signal;
    int count;
    std::string out;
    std::string err;
  } cases[] = {
      {"auth.test", SIGINT, 1, "", "error: auth.test failed: context canceled\n"},
      {"users.conversations", SIGTERM, 1, kGreeting,
       "error: users.conversations: context canceled\n"},
      {"users.conversations", SIGINT, 2, kGreeting,
       "error: users.conversations: context canceled\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + std::to_string(c.signal) + "x" +
                 std::to_string(c.count));
    fake.clearFaults();
    // The delay is far longer than the limit checked below, so a run that merely waited for the
    // answer would fail the test.
    fake.addFaultAlways(c.method, fake::Fault::slow(30s));
    qmtest::RunOptions options;
    // Leaves the program time to start and reach the slow call; a signal sent earlier could arrive
    // before there is a call to cancel.
    options.interruptAfter = 500ms;
    options.signal = c.signal;
    options.signalCount = c.count;
    // Short enough for the second signal to arrive while the first is still being handled; it
    // matters only in the case that sends two.
    options.signalGap = 5ms;
    auto started = std::chrono::steady_clock::now();
    auto result = run({"list"}, options);
    auto elapsed = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
    // Measured from before the start, so it includes the 500ms before the signal and leaves ample
    // room for a slow machine.
    EXPECT_LT(elapsed, 5s);
  }
}

} // namespace
