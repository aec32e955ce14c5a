// The offline site through the binary: the same bytes from `export` and `site` whatever the
// timing of threads, real answers of Slack shown, a conversation that cannot be read listed
// rather than stopping the site, and no temporaries of a killed run left behind.
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "test_cli_export_harness.hpp"
#include "json/reader.hpp"

namespace {

namespace fs = std::filesystem;

// The site's files under `dir`: index.html and site/, with their contents.
std::map<std::string, std::string> siteFiles(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (const auto& rel : qmtest::listTree(dir)) {
    if (rel == "quillmoor/index.html" ||
        (rel.starts_with("quillmoor/site/") && rel.back() != '/')) {
      out[rel] = qmtest::readFile(dir / rel);
    }
  }
  return out;
}

// A channel that mentions an archived channel (exported after it), another channel and a DM,
// in mark-up with and without Slack's labels and in rich text.
const std::string kMentions = exportcli::fixture(R"("conversations":[
  {"id":"G1","name":"design","is_private":true,"messages":[
    {"type":"message","user":"U01ADA","ts":"1700000000.000100",
     "text":"see <#G2> and <#G2|offsite> and <#G3|ops-old> and <#D1>"},
    {"type":"message","user":"U02BOB","ts":"1700000100.000200","text":"<#G2> <#G3>",
     "blocks":[{"type":"rich_text","block_id":"b","elements":[{"type":"rich_text_section",
       "elements":[{"type":"channel","channel_id":"G2"},{"type":"text","text":" and "},
                   {"type":"channel","channel_id":"G3"}]}]}]}]},
  {"id":"G2","name":"offsite","is_private":true,"is_archived":true,"messages":[
    {"type":"message","user":"U01ADA","ts":"1690000000.000100","text":"old plans"}]},
  {"id":"G3","name":"ops","is_private":true,"messages":[
    {"type":"message","user":"U03CY","ts":"1700000200.000100","text":"<#G1>"}]},
  {"id":"D1","is_im":true,"user":"U02BOB","messages":[
    {"type":"message","user":"U02BOB","ts":"1700000300.000100","text":"hi"}]}])");

TEST(CliSite, ExportTwiceAndSiteWriteTheSameSite) {
  exportcli::Workspace ws(kMentions);
  qmtest::TempDir second;
  auto first = ws.run();
  ASSERT_EQ(first.status, 0) << first.err;
  auto again = ws.exportIn(second.path());
  ASSERT_EQ(again.status, 0) << again.err;
  auto exported = siteFiles(ws.dir());
  ASSERT_FALSE(exported.empty());
  EXPECT_EQ(siteFiles(second.path()), exported);

  auto site = ws.runIn(ws.dir(), {"site"});
  EXPECT_EQ(site.status, 0) << site.err;
  EXPECT_EQ(siteFiles(ws.dir()), exported);
  // `site` makes no call, yet its index names the workspace that auth.test named to `export`.
  EXPECT_NE(exported["quillmoor/index.html"].find("<title>Example Co \u2013 Slack archive, 20"),
            std::string::npos)
      << exported["quillmoor/index.html"];

  // Mentions show the names `list` shows, never a folder's form or a label Slack kept.
  const std::string page = ws.read("quillmoor/site/private-channel-design-G1.html");
  for (const std::string shown :
       {"see <span class=\"mn\">#offsite (archived)</span> and <span class=\"mn\">#offsite "
        "(archived)</span> and <span class=\"mn\">#ops</span> and <span class=\"mn\">#Bob "
        "Stone</span>",
        "<span class=\"mn\">#offsite (archived)</span> and <span class=\"mn\">#ops</span>"}) {
    EXPECT_NE(page.find(shown), std::string::npos) << shown << "\n" << page;
  }
  EXPECT_EQ(page.find("_archived_"), std::string::npos);
  EXPECT_EQ(page.find("#G2"), std::string::npos);
}

// A page the run did not write (its conversation done or up to date) still follows what every
// page shows: a channel renamed since shows its new name on it, and times are in the zone of
// the run.
TEST(CliSite, AfterARenameUpdateAndSiteWriteTheSameSite) {
  exportcli::Workspace ws(kMentions);
  ASSERT_EQ(ws.run().status, 0);
  std::string renamed = kMentions;
  const std::string ops = R"("id":"G3","name":"ops")";
  renamed.replace(renamed.find(ops), ops.size(), R"("id":"G3","name":"ops-v2")");
  ws.server().setFixture(renamed);
  struct Run {
    const char* command;
    const char* tz;
    const char* shown; // on the page of a conversation that did not change
  };
  for (const Run run : {Run{"export", "UTC", "<span class=\"mn\">#ops-v2</span>"},
                        Run{"update", "UTC", "<span class=\"mn\">#ops-v2</span>"},
                        Run{"update", "Asia/Kolkata", "times in IST (UTC+05:30)"}}) {
    SCOPED_TRACE(std::string(run.command) + " " + run.tz);
    auto r = ws.runIn(ws.dir(), {run.command}, {}, run.tz);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    auto written = siteFiles(ws.dir());
    const std::string page = written["quillmoor/site/private-channel-design-G1.html"];
    EXPECT_NE(page.find(run.shown), std::string::npos) << page;
    ASSERT_EQ(ws.runIn(ws.dir(), {"site"}, {}, run.tz).status, 0);
    EXPECT_EQ(siteFiles(ws.dir()), written);
  }
}

// The recorded answer's one message, every member Slack has been seen to send in it, as
// recorded.
std::string sdkHistoryMessages() {
  const std::string answer =
      qmtest::readFile(fs::path(QM_TEST_DATA) / "slack_answers" / "conversations.history.json");
  std::string message;
  qm::json::forEachMember(answer, [&](std::string_view key, std::string_view value) {
    if (key == "messages") {
      qm::json::forEachElement(value, [&](std::string_view first) {
        message = first;
        return false;
      });
    }
    return true;
  });
  return message;
}

TEST(CliSite, RealAnswersAndNumbersBeyond64BitsAreShownAndSiteRebuildsThem) {
  // The recorded message is a thread's parent (its values masked: ts "0000000000.000000").
  const std::string real = sdkHistoryMessages();
  exportcli::Workspace ws(exportcli::fixture(
      R"("conversations":[{"id":"G5","name":"real","is_private":true,"messages":[)" + real +
      R"(,{"type":"message","user":"U01ADA","ts":"1700000000.000100","text":"big numbers",)"
      R"("unread_count":18446744073709551616,"score":-99999999999999999999,"ratio":1e400}],)"
      R"("replies":{"0000000000.000000":[)" +
      real +
      R"(,{"type":"message","user":"U02BOB","ts":"0000000001.000000",)"
      R"("thread_ts":"0000000000.000000","text":"a reply","unread_count":1e400}]}},)"
      R"({"id":"G6","name":"plain","is_private":true,"messages":[)"
      R"({"type":"message","user":"U02BOB","ts":"1700000000.000200","text":"plain"}]}])"));
  auto r = ws.run();
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(ws.read("quillmoor/private-channel-real-G5/messages.json")
                .find("\"unread_count\": 18446744073709551616"),
            std::string::npos);
  const std::string index = ws.read("quillmoor/index.html");
  EXPECT_NE(index.find("2 conversations, 3 messages"), std::string::npos) << index;
  EXPECT_NE(index.find("<a href=\"site/private-channel-real-G5.html\">#real</a>"),
            std::string::npos);
  EXPECT_NE(index.find("<a href=\"site/private-channel-plain-G6.html\">#plain</a>"),
            std::string::npos);
  EXPECT_EQ(index.find("unreadable"), std::string::npos) << index;
  const std::string page = ws.read("quillmoor/site/private-channel-real-G5.html");
  EXPECT_NE(page.find("big numbers"), std::string::npos);
  EXPECT_NE(page.find("a reply"), std::string::npos);
  EXPECT_EQ(ws.read("quillmoor/errors.log"), "");

  auto exported = siteFiles(ws.dir());
  auto site = ws.runIn(ws.dir(), {"site"});
  EXPECT_EQ(site.status, 0) << site.out << site.err;
  EXPECT_EQ(siteFiles(ws.dir()), exported);
}

TEST(CliSite, AnUnreadableConversationIsListedAndTheRestIsWritten) {
  exportcli::Workspace ws(kMentions);
  ASSERT_EQ(ws.run().status, 0);
  const std::string broken = "quillmoor/private-channel-ops-G3/messages.json";
  std::string text = ws.read(broken);
  qmtest::writeFile(ws.dir() / broken,
                    text.substr(0, text.find("\"messages\"")) + "\"messages\": [");

  auto site = ws.runIn(ws.dir(), {"site"});
  EXPECT_EQ(site.status, 3) << site.err;
  EXPECT_NE(site.out.find("unreadable: site: quillmoor/private-channel-ops-G3/messages.json: "),
            std::string::npos)
      << site.out;
  EXPECT_TRUE(site.out.ends_with("site written: open quillmoor/index.html in a browser\n"))
      << site.out;
  const std::string index = ws.read("quillmoor/index.html");
  EXPECT_NE(index.find("#ops<span class=\"inc\">unreadable: messages.json: "), std::string::npos)
      << index;
  EXPECT_NE(index.find("site/private-channel-design-G1.html"), std::string::npos);
  EXPECT_NE(ws.read("quillmoor/errors.log").find("site: quillmoor/private-channel-ops-G3/"),
            std::string::npos);
}

TEST(CliSite, TemporariesOfAKilledRunAreGoneAfterTheNextRun) {
  exportcli::Workspace ws(kMentions);
  ASSERT_EQ(ws.run().status, 0);
  const std::string left[] = {"quillmoor/site/.private-channel-ops-G3.html.0123456789abcdef.part",
                              "quillmoor/site/.x.body.0123456789abcdef.part",
                              "quillmoor/site/data/.x.1.js.0123456789abcdef.part"};
  const std::string kept = "quillmoor/site/data/.notes.part";
  for (const auto& command : {"export", "site"}) {
    SCOPED_TRACE(command);
    for (const auto& rel : left) {
      qmtest::writeFile(ws.dir() / rel, "half");
    }
    qmtest::writeFile(ws.dir() / kept, "mine");
    EXPECT_EQ(ws.runIn(ws.dir(), {command}).status, 0);
    for (const auto& rel : left) {
      EXPECT_FALSE(fs::exists(ws.dir() / rel)) << rel;
    }
    EXPECT_EQ(ws.read(kept), "mine");
  }
}

} // namespace
