/*
 * Runs the `emoji` command against the fake server and checks the saved name-to-URL map, the image
 * files, the printed counts and the exit status. Entries are handled in byte order of their names;
 * a failed image is reported and passed over with status 3, while a refused listing or an
 * interrupt ends the command with status 1. Each test has its own Workspace, whose server keeps
 * its request log across runs, so request counts add up within a test. The last test shows that
 * new images also reach a site that was written before.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/workspace_cli.hpp"

using wscli::kGreeting;
using wscli::Workspace;

namespace {

// Names in byte order: Shrug, a+b, a_b, alias1, bad, gone, party. "a+b" and "a_b" share the
// file a_b.JPG.
const std::string kEmoji = R"("emoji":{
  "party":"{{ROOT}}/emoji/party.gif",
  "Shrug":"{{ROOT}}/emoji/v1.2/shrug",
  "a+b":"{{ROOT}}/emoji/ab.JPG?size=1.png",
  "a_b":"{{ROOT}}/emoji/ab2.JPG",
  "alias1":"alias:party",
  "gone":"{{ROOT}}/emoji/gone.png",
  "bad":"http://127.0.0.1:9/a%zz.gif"},
 "public":{
  "/emoji/party.gif":{"content":"GIF89a party","content_type":"image/gif"},
  "/emoji/v1.2/shrug":{"content":"shrug","content_type":"image/png"},
  "/emoji/ab.JPG":{"content":"ab","content_type":"image/jpeg"},
  "/emoji/ab2.JPG":{"content":"ab2","content_type":"image/jpeg"},
  "/emoji/gone.png":{"status":404}})";

} // namespace

TEST(CliEmoji, SavesMapAndImagesAndResumes) {
  Workspace ws(wscli::fixture(kEmoji));
  std::string root = ws.server().rootUrl();
  // "bad" sorts before "gone", so its line comes first. Its URL is refused while being parsed, so
  // it costs no request; "gone" is asked for and answered with 404.
  std::string failures =
      "  FAILED bad: invalid URL \"http://127.0.0.1:9/a%zz.gif\": invalid URL escape \"%zz\"\n"
      "  FAILED gone: HTTP 404\n";
  std::string saved = "saved under quillmoor/emoji (map in quillmoor/emoji.json)\n";

  auto first = ws.run({"emoji"});
  EXPECT_EQ(first.status, 3); // went on past failures
  EXPECT_EQ(first.err, "");
  // The 7 entries split into 3 downloaded (Shrug, a+b, party), 1 alias, 1 already present and 2
  // failed. The one present is a_b, whose file a+b has just written in the same run.
  EXPECT_EQ(first.out, kGreeting + failures +
                           "emoji: 3 downloaded, 1 aliases, 1 already present, 2 failed (of 7 "
                           "total)\n" +
                           saved);
  // The map holds every entry with its value unchanged, including the alias and the two that
  // failed, so it does not depend on which images could be saved.
  EXPECT_EQ(ws.read("quillmoor/emoji.json"),
            "{\n  \"Shrug\": \"" + root + "/emoji/v1.2/shrug\",\n  \"a+b\": \"" + root +
                "/emoji/ab.JPG?size=1.png\",\n  \"a_b\": \"" + root +
                "/emoji/ab2.JPG\",\n  \"alias1\": \"alias:party\",\n"
                "  \"bad\": \"http://127.0.0.1:9/a%zz.gif\",\n  \"gone\": \"" +
                root + "/emoji/gone.png\",\n  \"party\": \"" + root + "/emoji/party.gif\"\n}");
  // The last dot in Shrug's URL belongs to the folder v1.2, so it gives no extension and the file
  // is saved as .png. For a+b the extension comes from the path (.JPG) and not from the query,
  // which ends in .png; the plus sign becomes an underscore.
  EXPECT_EQ(qmtest::listTree(ws.dir() / "quillmoor/emoji"),
            (std::vector<std::string>{"Shrug.png", "a_b.JPG", "party.gif"}));
  // The first name in byte order keeps a shared file: a+b stored "ab", and a_b did not replace it
  // with "ab2".
  EXPECT_EQ(ws.read("quillmoor/emoji/a_b.JPG"), "ab");
  EXPECT_EQ(ws.read("quillmoor/emoji/party.gif"), "GIF89a party");
  for (const auto& request : ws.requests("public")) {
    EXPECT_EQ(request.authorization, "") << "the token went to " << request.path;
  }

  auto second = ws.run({"emoji"});
  EXPECT_EQ(second.status, 3); // went on past failures
  // Now 4 count as present, because a+b and a_b both find a_b.JPG. The two failures are tried and
  // reported again, so the status stays 3.
  EXPECT_EQ(second.out, kGreeting + failures +
                            "emoji: 0 downloaded, 1 aliases, 4 already present, 2 failed (of 7 "
                            "total)\n" +
                            saved);
  EXPECT_EQ(ws.requests("public").size(), 5u); // four images, then only the missing one again
}

TEST(CliEmoji, EmptyAndMissingMaps) {
  // With no answer set, the fixture's own reply stands and gives an empty map. The raw reply
  // leaves the emoji member out, which is not an error but is saved as null instead of {}.
  struct Case {
    const char* name;
    std::optional<std::string> answer;
    std::string file;
  } cases[] = {
      {"no custom emoji", std::nullopt, "{}"},
      {"no emoji member", R"({"ok":true})", "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Workspace ws(wscli::fixture(""));
    if (c.answer) {
      ws.server().addFault("emoji.list", 1, fake::Fault::raw(*c.answer));
    }
    auto r = ws.run({"emoji"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kGreeting +
                         "emoji: 0 downloaded, 0 aliases, 0 already present, 0 failed (of 0 "
                         "total)\nsaved under quillmoor/emoji (map in quillmoor/emoji.json)\n");
    EXPECT_EQ(ws.read("quillmoor/emoji.json"), c.file);
    // The image folder is created even when there is nothing to put in it.
    EXPECT_TRUE(ws.exists("quillmoor/emoji"));
  }
}

TEST(CliEmoji, MissingScopeFailsTheCommand) {
  Workspace ws(wscli::fixture(""));
  // The rate limit is waited out and the call made again; the refusal that follows is final.
  // Faults are keyed by the call's number, so the second one meets the repeated call.
  ws.server().addFault("emoji.list", 1, fake::Fault::rateLimited("1"));
  ws.server().addFault("emoji.list", 2, fake::Fault::slackError("missing_scope"));
  auto r = ws.run({"emoji"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kGreeting + "    rate limited on emoji.list; waiting 1s...\n");
  EXPECT_EQ(r.err,
            "error: emoji.list (does this token have the emoji:read scope?): missing_scope\n");
  // The listing comes before any writing, so a refused one leaves no output root behind.
  EXPECT_FALSE(ws.exists("quillmoor"));
}

TEST(CliEmoji, InterruptFailsTheImageInFlightAndStops) {
  Workspace ws(wscli::fixture(R"("emoji":{"a":"{{ROOT}}/a.png","b":"{{ROOT}}/b.png"},
    "public":{"/a.png":{"content":"a"},"/b.png":{"content":"b"}})"));
  // The first image takes 20 seconds, far longer than the 3 seconds before the interrupt, so the
  // signal arrives while image a is in flight.
  ws.server().addFault("public", 1, fake::Fault::slow(std::chrono::seconds(20)));
  qmtest::RunOptions options;
  options.interruptAfter = std::chrono::milliseconds(3000); // well after start-up
  auto r = ws.run({"emoji"}, options);
  // An interrupt ends with 1 and without the summary, unlike a failed image, which ends with 3
  // after the remaining ones were tried.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kGreeting + "  FAILED a: context canceled\n");
  EXPECT_EQ(r.err, "error: context canceled\n");
  // Neither a partial file of a nor anything of b may remain; the single request below shows that
  // b was never started.
  EXPECT_EQ(qmtest::listTree(ws.dir() / "quillmoor/emoji"), std::vector<std::string>{});
  EXPECT_EQ(ws.requests("public").size(), 1u);
}

TEST(CliEmoji, WritesAnExistingSiteAgainWithTheImages) {
  Workspace ws(wscli::fixture(R"("emoji":{"party":"{{ROOT}}/party.gif"},
    "public":{"/party.gif":{"content":"GIF89a party","content_type":"image/gif"}})"));
  const std::string page = "quillmoor/site/private-channel-x-G1.html";
  // The conversation is written by hand, since `site` builds its pages from the messages.json
  // files on disk and needs no export first.
  qmtest::writeFile(ws.dir() / "quillmoor/private-channel-x-G1/messages.json",
                    R"({"conversation": {"ID": "G1", "Type": "private-channel", "Name": "x"},
                        "messages": [{"user": "U1", "text": "go :party:",
                                      "ts": "1700000000.000100"}]})");
  ASSERT_EQ(ws.run({"site"}).status, 0);
  // Without a saved image the emoji stays in the page as its plain :name: text.
  EXPECT_NE(ws.read(page).find("go :party:"), std::string::npos) << ws.read(page);

  auto r = ws.run({"emoji"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The extra last line appears because a site exists here; the runs above, which had none, do not
  // print it.
  EXPECT_EQ(r.out, kGreeting + "emoji: 1 downloaded, 0 aliases, 0 already present, 0 failed (of 1 "
                               "total)\nsaved under quillmoor/emoji (map in quillmoor/emoji.json)\n"
                               "site written: open quillmoor/index.html in a browser\n");
  // The image path is relative to the page, which lies in quillmoor/site, so it climbs one level
  // to reach quillmoor/emoji.
  EXPECT_NE(ws.read(page).find("go <img class=\"em\" src=\"../emoji/party.gif\" alt=\":party:\""),
            std::string::npos)
      << ws.read(page);
}
