// The conversation directory and the user-name cache against the in-process fake server.

#include "conversations/directory.hpp"

#include <string>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "fake_slack/fake_slack.hpp"
#include "support/support.hpp"

namespace {

// Checks how conversations are listed and how user ids become names, including the cache file that
// carries names from one run to the next. The fixture has one user for each naming rule and
// conversations of each kind, served two to a page. Request counts matter as much as results here:
// they show when the cache answers, when a limited call is repeated and when a failure is final.
const char* const kWorkspace = R"({
  "token": "xoxp-test",
  "page_size_cap": 2,
  "users": [
    {"id": "U02", "name": "bob", "real_name": "Bob Real", "profile": {"display_name": "Bobby"}},
    {"id": "U03", "name": "owl", "real_name": "Owl Real", "deleted": true,
     "profile": {"display_name": "Night Owl"}},
    {"id": "U04", "name": "cy", "real_name": "Cy Real", "profile": {"display_name": ""}},
    {"id": "U05", "name": "dee", "real_name": "", "profile": {"display_name": ""}},
    {"id": "U06", "name": "gone", "deleted": true, "profile": {}}
  ],
  "conversations": [
    {"id": "D01", "is_im": true, "user": "U02"},
    {"id": "G01", "is_mpim": true, "is_private": true, "name": "mpdm-ada--bob--cy-1"},
    {"id": "C01", "is_private": true, "name": "design", "is_archived": true},
    {"id": "C02", "is_private": true, "name": "alpha", "is_archived": false},
    {"id": "C03", "is_channel": true, "name": "general"},
    {"id": "D02", "is_im": true, "user": ""}
  ]
})";

struct DirectoryTest : testing::Test {
  // The comma expression starts the fake first and then yields its URL for the client. This works
  // because fake is declared before client and so is already constructed. GoogleTest builds a new
  // fixture object for each test, so counts and faults start afresh.
  DirectoryTest() : fake(kWorkspace), client("xoxp-test", (fake.start(), fake.apiUrl())) {}
  fake::FakeSlack fake;
  qm::slack::Client client;
  qm::Context ctx;
};

// C03 is a public channel and is missing from the result, and archived channels are marked in
// their name. A direct message has the other person's id as its name, not yet looked up, and this
// is empty for D02.
TEST_F(DirectoryTest, FetchConversationsPagesThroughTheListInOrder) {
  auto conversations = qm::fetchConversations(ctx, client);
  ASSERT_TRUE(conversations) << conversations.error().message();
  std::vector<std::string> got;
  for (const auto& c : *conversations) {
    got.push_back(c.ID + "|" + c.Type + "|" + c.Name);
  }
  EXPECT_EQ(got, (std::vector<std::string>{
                     "D01|dm|U02",
                     "G01|group-dm|mpdm-ada--bob--cy-1",
                     "C01|private-channel|design (archived)",
                     "C02|private-channel|alpha",
                     "D02|dm|",
                 }));
  auto requests = fake.requests();
  ASSERT_EQ(requests.size(), 3u);
  // The first request leaves the cursor out entirely; it does not send an empty one.
  EXPECT_EQ(requests[0].params.count("cursor"), 0u);
  EXPECT_NE(requests[1].params.at("cursor"), "");
}

// The limit hits the second page, after the first has already been read. The result is still an
// error and not a partial list, and the count of 2 shows that the page was not asked for again.
TEST_F(DirectoryTest, FetchConversationsFailsWholeAndDoesNotWaitOutRateLimits) {
  fake.addFault("users.conversations", 2, fake::Fault::rateLimited("30"));
  auto conversations = qm::fetchConversations(ctx, client);
  ASSERT_FALSE(conversations);
  EXPECT_EQ(conversations.error().message(),
            "users.conversations: slack rate limit exceeded, retry after 30s");
  EXPECT_EQ(fake.count("users.conversations"), 2);
}

TEST_F(DirectoryTest, UserNames) {
  struct Case {
    std::string id;
    std::string want;
  } cases[] = {
      {"U02", "Bobby"},                   // display name first
      {"U03", "Night Owl (deactivated)"}, // deleted users say so
      {"U04", "Cy Real"},                 // then the real name
      {"U05", "dee"},                     // then the handle
      {"U06", "gone (deactivated)"},
      {"U99", "U99"}, // no such user: the id stands in
      {"", "(unknown)"},
  };
  qm::userCache users(client);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(users.name(ctx, c.id), c.want);
    EXPECT_EQ(users.name(ctx, c.id), c.want); // the second time from the cache
  }
  // The seven cases hold six ids that are not empty, and each was asked for twice. U99 is among
  // the six: a user who is not found is cached under the id too.
  EXPECT_EQ(fake.count("users.info"), 6); // once per id; never for the empty one
  EXPECT_EQ(users.names().count(""), 0u);
  EXPECT_EQ(users.names().at("U99"), "U99");
}

// Unlike usersList, which waits silently, this lookup prints a notice before it waits. The two
// calls are the limited one and its repeat.
TEST_F(DirectoryTest, UserNameWaitsOutARateLimit) {
  fake.addFault("users.info", 1, fake::Fault::rateLimited("1"));
  qm::userCache users(client);
  testing::internal::CaptureStdout();
  std::string name = users.name(ctx, "U02");
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "    rate limited on users.info; waiting 1s...\n");
  EXPECT_EQ(name, "Bobby");
  EXPECT_EQ(fake.count("users.info"), 2);
}

TEST_F(DirectoryTest, CacheFileRoundTripsInByteOrder) {
  qmtest::TempDir dir;
  qm::userCache users(client);
  // Looked up out of order on purpose: the saved file must be sorted by id, so that the same names
  // give the same bytes whatever the order of the lookups.
  for (const char* id : {"U05", "U02", "U99", "U03"}) {
    users.name(ctx, id);
  }
  users.save(dir / "users.json");
  EXPECT_EQ(qmtest::readFile(dir / "users.json"), "{\n"
                                                  "  \"U02\": \"Bobby\",\n"
                                                  "  \"U03\": \"Night Owl (deactivated)\",\n"
                                                  "  \"U05\": \"dee\",\n"
                                                  "  \"U99\": \"U99\"\n"
                                                  "}");
  struct stat st {};
  ASSERT_EQ(::stat((dir / "users.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644);

  qm::userCache loaded(client);
  loaded.load(dir / "users.json");
  EXPECT_EQ(loaded.names(), users.names());
  int calls = fake.count("users.info");
  EXPECT_EQ(loaded.name(ctx, "U99"), "U99"); // a failed lookup is not asked again
  EXPECT_EQ(fake.count("users.info"), calls);

  // The parent directory does not exist. save reports nothing and does not create it, so a cache
  // that cannot be written does not stop a run.
  users.save(dir / "missing" / "users.json"); // ignored
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

// Saved, a name that a cut connection or a server error left as the id would stand in for
// the person in every later run; only the service's own answer is final.
TEST_F(DirectoryTest, CacheFileKeepsOnlyFinalAnswers) {
  // Faults count calls, not users: the first lookup (U02) loses its connection and the second
  // (U03) gets a 500, while the third (U99) gets a real answer from the service.
  fake.addFault("users.info", 1, fake::Fault::cutOff());
  fake.addFault("users.info", 2, fake::Fault{.status = 500});
  qmtest::TempDir dir;
  qm::userCache users(client);
  EXPECT_EQ(users.name(ctx, "U02"), "U02");
  EXPECT_EQ(users.name(ctx, "U03"), "U03");
  EXPECT_EQ(users.name(ctx, "U99"), "U99"); // user_not_found
  EXPECT_EQ(users.name(ctx, "U02"), "U02"); // the id stands in for the rest of the run
  // Three calls for four lookups: the second one for U02 used the id kept in memory. So a failed
  // lookup is remembered within the run, though it is not saved.
  EXPECT_EQ(fake.count("users.info"), 3);
  users.save(dir / "users.json");
  EXPECT_EQ(qmtest::readFile(dir / "users.json"), "{\n  \"U99\": \"U99\"\n}");

  // Stands for the next run. U02 and U03 are not in the file, so they are asked for again, and
  // with both faults used up their real names come back.
  qm::userCache later(client);
  later.load(dir / "users.json");
  EXPECT_EQ(later.name(ctx, "U02"), "Bobby");
  EXPECT_EQ(later.name(ctx, "U03"), "Night Owl (deactivated)");
}

// Each file is loaded over a cache that already holds U01 as "old". Anything but a whole JSON
// object leaves that as it was; the broken text does not even add the part of U02 that can be
// read. An object overwrites U01 and adds its other keys, where values that are not strings, such
// as 7 and null, become empty names.
TEST(UserCacheFile, LoadMergesAnObjectAndIgnoresEverythingElse) {
  qm::slack::Client client("xoxp-test", "http://127.0.0.1:9/api/"); // never called
  qmtest::TempDir dir;
  struct Case {
    const char* name;
    std::string text; // "" : no file at all
    std::map<std::string, std::string> want;
  } cases[] = {
      {"missing file", "", {{"U01", "old"}}},
      {"array", "[\"U01\"]", {{"U01", "old"}}},
      {"null", "null", {{"U01", "old"}}},
      {"text", "\"U01\"", {{"U01", "old"}}},
      {"broken", "{\"U02\": \"Bo", {{"U01", "old"}}},
      {"object",
       R"({"U01": "new", "U02": "Bobby", "U03": 7, "U04": null})",
       {{"U01", "new"}, {"U02", "Bobby"}, {"U03", ""}, {"U04", ""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto path = dir / (std::string(c.name) + ".json");
    if (!c.text.empty()) {
      qmtest::writeFile(path, c.text);
    }
    qm::userCache users(client);
    // Loaded first, so a case that ignores its file is told apart from one that clears the cache.
    qmtest::writeFile(dir / "seed.json", R"({"U01": "old"})");
    users.load(dir / "seed.json");
    users.load(path);
    EXPECT_EQ(users.names(), c.want);
  }
}

} // namespace
