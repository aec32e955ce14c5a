/*
 * Runs the stars command against a fake server and checks the exit status, both output streams and
 * the exact text of quillmoor/stars.json. Each test builds its own workspace from a fixture, so a
 * fault added to one server cannot reach another test. The faults are aimed at the second
 * stars.list call, when the first page has already been collected, which is where paging, waiting
 * and giving up can be told apart.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/workspace_cli.hpp"

using wscli::kGreeting;
using wscli::Workspace;

namespace {

// Five saved channels, served two to a page.
const std::string kStars = R"("page_size_cap":2,"stars":[
  {"type":"channel","channel":"C1","date_create":1700000001},
  {"type":"channel","channel":"C2","date_create":1700000002},
  {"type":"im","channel":"D3","date_create":1700000003},
  {"type":"group","channel":"G4","date_create":1700000004},
  {"type":"channel","channel":"C5","date_create":1700000005}])";

// One item as the file lays it out, indented by two spaces and without a trailing comma or
// newline; the caller adds the separators, because the comparison is of the whole file byte by
// byte.
std::string written(const std::string& type, const std::string& channel, int created) {
  return "  {\n    \"type\": \"" + type + "\",\n    \"channel\": \"" + channel +
         "\",\n    \"date_create\": " + std::to_string(created) + "\n  }";
}

} // namespace

TEST(CliStars, CollectsEveryPageInOrder) {
  Workspace ws(wscli::fixture(kStars));
  ws.server().addFault("stars.list", 2, fake::Fault::rateLimited("1"));
  auto r = ws.run({"stars"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, kGreeting + "    rate limited on stars.list; waiting 1s...\n"
                               "stars: 5 saved items -> quillmoor/stars.json\n");
  EXPECT_EQ(ws.read("quillmoor/stars.json"), "[\n" + written("channel", "C1", 1700000001) + ",\n" +
                                                 written("channel", "C2", 1700000002) + ",\n" +
                                                 written("im", "D3", 1700000003) + ",\n" +
                                                 written("group", "G4", 1700000004) + ",\n" +
                                                 written("channel", "C5", 1700000005) + "\n]");

  // The first request carries no cursor; a rate-limited page is asked again with the same one.
  auto requests = ws.requests("stars.list");
  // Five items at two to a page make three pages, and the rate-limited second call adds a fourth
  // request.
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].params.count("cursor"), 0u);
  EXPECT_NE(requests[1].params.at("cursor"), "");
  EXPECT_EQ(requests[2].params.at("cursor"), requests[1].params.at("cursor"));
  EXPECT_NE(requests[3].params.at("cursor"), requests[2].params.at("cursor"));
  for (const auto& request : requests) {
    // The program asks for 100 but gets at most 2, so it has to go on by cursor and cannot take a
    // short page for the last one.
    EXPECT_EQ(request.params.at("limit"), "100");
  }
}

// With no stars in the fixture the command still succeeds and writes a file, whose content is the
// JSON value null and not an empty list.
TEST(CliStars, NothingSavedIsNull) {
  Workspace ws(wscli::fixture(""));
  auto r = ws.run({"stars"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kGreeting + "stars: 0 saved items -> quillmoor/stars.json\n");
  EXPECT_EQ(ws.read("quillmoor/stars.json"), "null");
}

TEST(CliStars, AFailingPageLeavesTheOldFile) {
  Workspace ws(wscli::fixture(kStars));
  ws.server().addFault("stars.list", 2, fake::Fault::slackError("missing_scope"));
  // The first page arrives before the second fails, so finding this text afterwards shows that no
  // partial list was written over it.
  ws.write("quillmoor/stars.json", "old");
  auto r = ws.run({"stars"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kGreeting);
  EXPECT_EQ(r.err,
            "error: stars.list (does this token have the stars:read scope?): missing_scope\n");
  EXPECT_EQ(ws.read("quillmoor/stars.json"), "old");
}
