// The `list` command, byte for byte.

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "fake_slack/fake_slack.hpp"
#include "support/support.hpp"

namespace {

using namespace std::chrono_literals;

// Ten conversations at two per page make the client follow cursors, and each entry is there for
// one case. U03 is deleted, U04 has an empty display name so the real name must be used, U99 is
// absent from "users", and D03 has no user id. C03 is a public channel, which the expected output
// leaves out. The order is shuffled so that sorting shows: "design" arrives before "alpha" but is
// printed after it.
const char* const kWorkspace = R"({
  "token": "xoxp-test",
  "auth": {"user": "ada", "team": "Example Co"},
  "page_size_cap": 2,
  "users": [
    {"id": "U02", "name": "bob", "real_name": "Bob Real", "profile": {"display_name": "Bobby"}},
    {"id": "U03", "name": "owl", "deleted": true, "profile": {"display_name": "Night Owl"}},
    {"id": "U04", "name": "cy", "real_name": "Cy Real", "profile": {"display_name": ""}}
  ],
  "conversations": [
    {"id": "D01", "is_im": true, "user": "U02"},
    {"id": "G02", "is_mpim": true, "name": "mpdm-b"},
    {"id": "D02", "is_im": true, "user": "U03"},
    {"id": "C01", "is_private": true, "name": "design", "is_archived": true},
    {"id": "D03", "is_im": true, "user": ""},
    {"id": "C03", "is_channel": true, "name": "general"},
    {"id": "D04", "is_im": true, "user": "U99"},
    {"id": "G01", "is_mpim": true, "name": "mpdm-a"},
    {"id": "D0123456789ABCD", "is_im": true, "user": "U04"},
    {"id": "C02", "is_private": true, "name": "alpha"}
  ]
})";

// The user and team here repeat the "auth" object in kWorkspace, so a change to one needs the same
// change in the other.
const char* const kGreeting = "Authenticated as ada in workspace Example Co\n\n";

// GoogleTest builds a new fixture for each test, so request counts and faults start fresh. The
// server is started in the constructor, before run() asks it for its URL.
struct ListTest : testing::Test {
  ListTest() : fake(kWorkspace) { fake.start(); }

  // Sets the arguments, folder and environment over whatever the caller passed, and leaves the
  // other options, such as the interrupt trigger, as given. The token has to match the one in
  // kWorkspace.
  qmtest::RunResult run(qmtest::RunOptions options = {}) {
    options.args = {"list"};
    options.cwd = dir.path();
    options.env = {{"SLACK_API_URL", fake.apiUrl()}, {"SLACK_USER_TOKEN", "xoxp-test"}};
    return qmtest::runQuillmoor(options);
  }

  fake::FakeSlack fake;
  qmtest::TempDir dir;
};

TEST_F(ListTest, GroupsSortedByName) {
  auto result = run();
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
  // Names decide the order within a group, not ids: "(unknown)" comes first because "(" sorts
  // before letters. Ids are padded to 12 columns plus a space, so the 15-character id pushes its
  // name right instead of being cut.
  EXPECT_EQ(result.out, std::string(kGreeting) + "dm (5):\n"
                                                 "  D03          (unknown)\n"
                                                 "  D01          Bobby\n"
                                                 "  D0123456789ABCD Cy Real\n"
                                                 "  D02          Night Owl (deactivated)\n"
                                                 "  D04          U99\n"
                                                 "\n"
                                                 "group-dm (2):\n"
                                                 "  G01          mpdm-a\n"
                                                 "  G02          mpdm-b\n"
                                                 "\n"
                                                 "private-channel (2):\n"
                                                 "  C02          alpha\n"
                                                 "  C01          design (archived)\n"
                                                 "\n"
                                                 "total: 9 conversations\n");
  // Ten conversations at two per page take five requests.
  EXPECT_EQ(fake.count("users.conversations"), 5);
  // One lookup each for U02, U03, U04 and U99; the last finds no user, so its id stands in for the
  // name.
  EXPECT_EQ(fake.count("users.info"), 4);            // never for the empty id
  EXPECT_TRUE(qmtest::listTree(dir.path()).empty()); // list writes nothing
}

// The rate-limit line comes before the list; an interrupt during the wait costs only names.
TEST_F(ListTest, InterruptDuringANameLookupStillLists) {
  fake.addFaultAlways("users.info", fake::Fault::rateLimited("30"));
  qmtest::RunOptions options;
  // The interrupt is triggered by the printed wait message, so it arrives during the 30-second
  // wait and not before it.
  options.interruptWhenStdoutHas = "waiting 30s...";
  auto started = std::chrono::steady_clock::now();
  auto result = run(options);
  auto elapsed = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
  // User ids replace the names, and "(deactivated)" is gone too, since that comes from the user
  // lookup. "(archived)" stays because it comes with the conversation itself.
  EXPECT_EQ(result.out, std::string(kGreeting) + "    rate limited on users.info; waiting 30s...\n"
                                                 "dm (5):\n"
                                                 "  D03          (unknown)\n"
                                                 "  D01          U02\n"
                                                 "  D02          U03\n"
                                                 "  D0123456789ABCD U04\n"
                                                 "  D04          U99\n"
                                                 "\n"
                                                 "group-dm (2):\n"
                                                 "  G01          mpdm-a\n"
                                                 "  G02          mpdm-b\n"
                                                 "\n"
                                                 "private-channel (2):\n"
                                                 "  C02          alpha\n"
                                                 "  C01          design (archived)\n"
                                                 "\n"
                                                 "total: 9 conversations\n");
  EXPECT_EQ(fake.count("users.info"), 1); // the rest fail at once, without a request
  // Well below the 30 seconds announced, so a run that sat out the whole wait would fail here.
  EXPECT_LT(elapsed, 10s);
}

} // namespace
