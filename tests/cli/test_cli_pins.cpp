/*
 * Runs the `pins` command against a fake Slack server and checks its exit status, console output,
 * pins.json and errors.log. The small builders below make both sides of the comparison: the
 * fixture JSON the server answers from and the text expected in the written file. One shared set
 * of conversations serves the three tests, which differ in the faults they add before the run. A
 * failure on a single channel lets the command go on and end with status 3, while a failure to
 * list the conversations ends it with status 1.
 */
#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/workspace_cli.hpp"

using wscli::kGreeting;
using wscli::Workspace;

namespace {

// The text goes into the JSON unescaped, so it must hold no quotes or backslashes. The fixed user,
// times and type are repeated in writtenPin() and have to stay equal there.
std::string pin(const std::string& channel, const std::string& text) {
  return R"({"type":"message","channel":")" + channel + R"(","created":1700000000,)" +
         R"("created_by":"U01","message":{"type":"message","user":"U01","text":")" + text +
         R"(","ts":"1700000000.000100"}})";
}

// A pin as pins.json writes it, inside a channel's "items".
std::string writtenPin(const std::string& channel, const std::string& text) {
  // The output differs from what pin() sends: "message" comes before "created", and members the
  // server never sent, such as "replace_original" and "blocks", appear with default values. There
  // is no trailing comma or newline, so the caller joins the items.
  return "      {\n"
         "        \"type\": \"message\",\n"
         "        \"channel\": \"" +
         channel +
         "\",\n"
         "        \"message\": {\n"
         "          \"type\": \"message\",\n"
         "          \"user\": \"U01\",\n"
         "          \"text\": \"" +
         text +
         "\",\n"
         "          \"ts\": \"1700000000.000100\",\n"
         "          \"replace_original\": false,\n"
         "          \"delete_original\": false,\n"
         "          \"metadata\": {\n"
         "            \"event_type\": \"\",\n"
         "            \"event_payload\": null\n"
         "          },\n"
         "          \"blocks\": null\n"
         "        },\n"
         "        \"created\": 1700000000,\n"
         "        \"created_by\": \"U01\"\n"
         "      }";
}

// `kind` is a run of JSON members without outer commas, and `pins` is a comma-separated list of
// objects. An empty `pins` gives "pins":[], a channel that answers with no pins.
std::string conversation(const std::string& id, const std::string& kind, const std::string& pins) {
  return R"({"id":")" + id + "\"," + kind + R"(,"pins":[)" + pins + "]}";
}

// DMs and group DMs have pins too, but only private channels are asked.
const std::string kConversations =
    R"("conversations":[)" +
    conversation("D1", R"("is_im":true,"user":"U02")", pin("D1", "dm pin")) + "," +
    conversation("G1", R"("is_mpim":true,"is_private":true,"name":"mpdm-ada--bob-1")",
                 pin("G1", "group pin")) +
    "," +
    conversation("C1", R"("is_private":true,"name":"design")",
                 pin("C1", "first") + "," + pin("C1", "second")) +
    "," + conversation("C2", R"("is_private":true,"name":"quiet")", "") + "," +
    conversation("C3", R"("is_private":true,"name":"old-stuff","is_archived":true)",
                 pin("C3", "kept")) +
    "," + conversation("C4", R"("is_private":true,"name":"broken")", pin("C4", "unseen")) + "]";

} // namespace

TEST(CliPins, WritesChannelsWithPinsAndLogsFailures) {
  Workspace ws(wscli::fixture(kConversations));
  // Faults are numbered by call, and a repeated call counts too. Call 1 for C1 is rate limited and
  // call 2 repeats it, then C2 and C3 take calls 3 and 4, so the fault on call 5 hits C4.
  ws.server().addFault("pins.list", 1, fake::Fault::rateLimited("1"));
  ws.server().addFault("pins.list", 5, fake::Fault::slackError("not_in_channel"));
  std::filesystem::create_directories(ws.dir() / "quillmoor");

  auto r = ws.run({"pins"});
  EXPECT_EQ(r.status, 3); // went on past failures
  EXPECT_EQ(r.err, "");
  // "quiet" has no pins and gets no line, yet it counts among the 4 channels, as does the failed
  // "broken".
  EXPECT_EQ(r.out, kGreeting + "    rate limited on pins.list; waiting 1s...\n"
                               "  design: 2 pinned items\n"
                               "  old-stuff (archived): 1 pinned items\n"
                               "  broken (C4): pins.list failed: not_in_channel (continuing)\n"
                               "pins: 2 of 4 private channels have pins -> quillmoor/pins.json\n");
  // Only C1 and C3 are written: a channel without pins and one that failed are both left out. The
  // file ends at the bracket, with no newline.
  EXPECT_EQ(ws.read("quillmoor/pins.json"),
            "[\n  {\n    \"channel_id\": \"C1\",\n    \"channel_name\": \"design\",\n"
            "    \"items\": [\n" +
                writtenPin("C1", "first") + ",\n" + writtenPin("C1", "second") +
                "\n    ]\n  },\n  {\n    \"channel_id\": \"C3\",\n"
                "    \"channel_name\": \"old-stuff (archived)\",\n    \"items\": [\n" +
                writtenPin("C3", "kept") + "\n    ]\n  }\n]");
  // The rate-limited request is recorded as well, hence C1 twice. D1 is missing, and so is G1,
  // although it is marked private too.
  std::vector<std::string> asked;
  for (const auto& request : ws.requests("pins.list")) {
    asked.push_back(request.params.at("channel"));
  }
  EXPECT_EQ(asked, (std::vector<std::string>{"C1", "C1", "C2", "C3", "C4"}));
  // regex_match must cover the whole file, so this also shows that the rate limit, which was
  // overcome by the retry, left no line in the log.
  EXPECT_TRUE(std::regex_match(
      ws.read("quillmoor/errors.log"),
      std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ pins broken \(C4\): not_in_channel\n)")));
}

// The output root holds the run's lock from the start, so failures are logged also in a folder
// that had no archive yet.
TEST(CliPins, FailuresAreLoggedInAFreshFolderToo) {
  Workspace ws(wscli::fixture(kConversations));
  // Here "ratelimited" is an error code in Slack's answer, unlike the rateLimited fault above: it
  // is reported as a failure of the channel.
  ws.server().addFaultAlways("pins.list", fake::Fault::slackError("ratelimited"));
  auto r = ws.run({"pins"});
  EXPECT_EQ(r.status, 3); // went on past failures
  EXPECT_TRUE(r.out.ends_with("  broken (C4): pins.list failed: ratelimited (continuing)\n"
                              "pins: 0 of 4 private channels have pins -> quillmoor/pins.json\n"))
      << r.out;
  // With no channel to write, the file holds null and not an empty array.
  EXPECT_EQ(ws.read("quillmoor/pins.json"), "null");
  std::string log = ws.read("quillmoor/errors.log");
  // One line for each of the four private channels.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 4) << log;
}

// Without the list there are no channels to go on with, so the error goes to stderr, and no output
// folder remains afterwards.
TEST(CliPins, ConversationListFailureEndsTheCommand) {
  Workspace ws(wscli::fixture(kConversations));
  ws.server().addFaultAlways("users.conversations", fake::Fault::slackError("invalid_cursor"));
  auto r = ws.run({"pins"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kGreeting);
  EXPECT_EQ(r.err, "error: users.conversations: invalid_cursor\n");
  EXPECT_FALSE(ws.exists("quillmoor"));
}
