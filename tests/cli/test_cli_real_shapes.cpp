// Messages in shapes that real Slack sends and the record tables do not name: the pre-2019
// single-file share, a forwarded message with its files inside its attachment, and values of
// an unexpected kind. Through the binary, nothing fails, every file is downloaded once and the
// JSON keeps every member.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/workspace_cli.hpp"
#include "test_cli_export_harness.hpp"

namespace {

// An old single-file share, as Slack sent it before messages carried "files".
const std::string kFileShare =
    R"({"type":"message","subtype":"file_share","user":"U02BOB","ts":"1500000000.000100",)"
    R"("text":"<@U02BOB> uploaded a file: <https://x.slack.com/files/bob/F0OLD/plan.pdf|plan>",)"
    R"("upload":true,"display_as_bot":false,"file":{"id":"F0OLD","created":1500000000,)"
    R"("name":"plan.pdf","title":"plan","mimetype":"application/pdf","filetype":"pdf",)"
    R"("url_private":"{{ROOT}}/files-pri/T01-F0OLD/plan.pdf","thumb_pdf":"x",)"
    R"("original_w":"1920"}})";

// A message forwarded from another channel, its file inside the attachment.
const std::string kForward =
    R"({"type":"message","user":"U01ADA","ts":"1700000000.000200","text":"look",)"
    R"("attachments":[{"ts":"1699999000.000100","channel_id":"C9","channel_name":"general",)"
    R"("is_msg_unfurl":true,"is_share":true,"id":1,"fallback":"[note]","author_id":"U03CY",)"
    R"("message_blocks":[{"team":"T01","channel":"C9","ts":"1699999000.000100",)"
    R"("message":{"blocks":[{"type":"rich_text","block_id":"b","elements":[]}]}}],)"
    R"("files":[{"id":"F0FWD","name":"chart.png","mimetype":"image/png",)"
    R"("url_private":"{{ROOT}}/files-pri/T01-F0FWD/chart.png","original_w":"1920"}]}]})";

// Values of kinds the tables do not expect, beside members no table names.
const std::string kOdd =
    R"({"type":"message","user":"U02BOB","ts":"1700000000.000300","text":"odd","replies":"3",)"
    R"("user_profile":{"display_name":"Bob","image_72":"https://a/b.png"},)"
    R"("attachments":[{"id":"1","ts":"","color":123456,"text":"x"}],)"
    R"("blocks":[{"type":"actions","elements":[{"type":"brand_new_widget","x":1}]}]})";

const std::string kFiles = R"("files":{
    "/files-pri/T01-F0OLD/plan.pdf":{"content":"%PDF old","content_type":"application/pdf"},
    "/files-pri/T01-F0FWD/chart.png":{"content":"PNG","content_type":"image/png"}})";

std::string workspace() {
  return exportcli::fixture(R"("conversations":[{"id":"G1","name":"design","is_private":true,
      "messages":[)" + kFileShare +
                            "," + kForward + "," + kOdd +
                            R"(],
      "pins":[{"type":"message","channel":"G1","message":)" +
                            kOdd +
                            R"(}]}],
    "stars":[{"type":"file","file":{"id":"F0OLD","name":"plan.pdf","original_w":"1920",)"
                            R"("url_private":"{{ROOT}}/files-pri/T01-F0OLD/plan.pdf"}},)"
                            R"({"type":"message","channel":"G1","message":)" +
                            kForward + "}]," + kFiles);
}

// Every member of these messages is kept in what the commands write: each is looked for once.
void expectKept(const std::string& json) {
  for (const char* member :
       {R"("file": {)", R"("thumb_pdf": "x")", R"("original_w": "1920")", R"("message_blocks": [)",
        R"("channel_name": "general")", R"("is_msg_unfurl": true)", R"("user_profile": {)",
        R"("replies": "3")", R"("color": 123456)", R"("ts": "")", R"("type": "brand_new_widget")",
        R"("display_as_bot": false)"}) {
    EXPECT_NE(json.find(member), std::string::npos) << member;
  }
}

TEST(CliRealShapes, ExportAndFetchKeepEveryMemberAndDownloadEveryFile) {
  exportcli::Workspace ws(workspace());
  auto r = ws.run();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("    ok: 3 messages, 0 threads, 2 files\n"), std::string::npos) << r.out;
  const std::string dir = "quillmoor/private-channel-design-G1/";
  EXPECT_EQ(ws.read(dir + "files/F0OLD-plan.pdf"), "%PDF old");
  EXPECT_EQ(ws.read(dir + "files/F0FWD-chart.png"), "PNG");
  expectKept(ws.read(dir + "messages.json"));
  // The old single file is a file of its message in both transcripts.
  EXPECT_NE(ws.read(dir + "messages.txt").find("(file: plan.pdf)"), std::string::npos);
  EXPECT_NE(ws.read(dir + "messages.html").find("<a href=\"files/F0OLD-plan.pdf\">plan.pdf</a>"),
            std::string::npos);

  // Read back by update, what was kept is the same record again: nothing changed.
  auto updated = ws.runIn(ws.dir(), {"update"});
  EXPECT_EQ(updated.status, 0) << updated.err;
  EXPECT_NE(updated.out.find("    up to date\n"), std::string::npos) << updated.out;

  auto fetched = ws.runIn(ws.dir(), {"fetch", "G1"});
  EXPECT_EQ(fetched.status, 0) << fetched.err;
  expectKept(ws.read("quillmoor/G1/messages.json"));
}

TEST(CliRealShapes, PinsAndStarsKeepEveryMember) {
  wscli::Workspace ws(workspace());
  auto pins = ws.run({"pins"});
  EXPECT_EQ(pins.status, 0) << pins.err;
  std::string pinned = ws.read("quillmoor/pins.json");
  for (const char* member : {R"("user_profile": {)", R"("replies": "3")", R"("color": 123456)",
                             R"("type": "brand_new_widget")"}) {
    EXPECT_NE(pinned.find(member), std::string::npos) << member;
  }
  auto stars = ws.run({"stars"});
  EXPECT_EQ(stars.status, 0) << stars.err;
  std::string saved = ws.read("quillmoor/stars.json");
  for (const char* member : {R"("original_w": "1920")", R"("message_blocks": [)"}) {
    EXPECT_NE(saved.find(member), std::string::npos) << member;
  }
}

// An admin export's day file with the old single file and a forwarded one: both references.
TEST(CliRealShapes, GetfilesCountsTheOldFileAndTheForwardedOnes) {
  wscli::Workspace ws(wscli::fixture(kFiles));
  std::string day = "[" + kFileShare + "," + kForward + "," + kOdd + "]";
  std::string root = ws.server().rootUrl();
  for (std::size_t at = day.find("{{ROOT}}"); at != std::string::npos; at = day.find("{{ROOT}}")) {
    day.replace(at, 8, root);
  }
  ws.write("export/general/2017-07-14.json", day);
  auto r = ws.run({"getfiles", "export"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("scanned 1 message files, found 2 unique file references\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(ws.read("export/__files/F0OLD-plan.pdf"), "%PDF old");
  EXPECT_EQ(ws.read("export/__files/F0FWD-chart.png"), "PNG");
}

} // namespace
