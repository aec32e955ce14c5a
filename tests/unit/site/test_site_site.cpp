// Conversation pages, the index and the search data written from an archive on disk.
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "site/site.hpp"
#include "support/support.hpp"

namespace {

namespace fs = std::filesystem;

// Both outputs take their file name from this folder: the page is kDir + ".html" under site, and
// the search data is kDir + ".1.js" under site/data.
const std::string kDir = "private-channel-hostile-G1";

// The "messages" list has seven entries, of which five are messages; the string and the null at
// its end must be passed over. The broadcast at 1700000300.000400 stands both in the list and
// under its thread, and the thread repeats its parent, so the tests can check what becomes of such
// copies. The thread 1600000000.000001 has no parent in the list. Several tests edit a copy of
// this text by replacing the first match of a phrase, so moving or repeating those phrases changes
// what they test.
const std::string kMessages = R"json({
  "exported_at": "2024-01-01T00:00:00Z",
  "conversation": {"ID": "G1", "Type": "private-channel", "Name": "<b>hostile</b>"},
  "message_count": 5,
  "messages": [
    {"user": "U1", "text": "hello *world*", "ts": "1700000000.000100", "edited": {"user": "U1"},
     "reactions": [{"name": "wave", "count": 2, "users": ["U1", "U2"]}]},
    {"user": "U2", "text": "parent", "ts": "1700000100.000200", "thread_ts": "1700000100.000200",
     "reply_count": 2,
     "files": [{"id": "F1", "name": "pic \"1\".png", "mimetype": "image/png", "size": 3},
               {"id": "F2", "name": "notes.pdf", "pretty_type": "PDF", "size": 2048},
               {"id": "F3", "name": "gone.txt", "size": 5},
               {"id": "../F4", "name": "x.png", "mimetype": "image/png"},
               {"id": "F5", "name": "", "title": "", "mode": "tombstone", "size": 0},
               {"id": "F6", "name": "", "title": "", "mode": "hidden_by_limit"},
               {"id": "F7", "name": "old.txt", "size": 5, "mode": "tombstone"},
               {"id": "F8", "title": "plan", "mode": "hidden_by_limit"}]},
    {"user": "U1", "text": "broadcast", "ts": "1700000300.000400",
     "thread_ts": "1700000100.000200", "subtype": "thread_broadcast"},
    {"bot_id": "B1", "bot_profile": {"name": "deploybot"}, "subtype": "bot_message", "text": "",
     "ts": "1700090000.000500",
     "attachments": [
       {"color": "36a64f", "pretext": "pre", "author_name": "CI", "author_link": "javascript:x",
        "author_icon": "https://remote.example/icon.png", "title": "Build",
        "title_link": "https://ci.example/1", "text": "All *good*",
        "fields": [{"title": "Env", "value": "prod", "short": true}],
        "image_url": "https://remote.example/big.png", "footer": "ci"},
       {"is_share": true, "author_name": "Cy", "channel_name": "general",
        "ts": "1699000000.000000", "text": "forwarded text",
        "message_blocks": [{"message": {"blocks": [{"type": "rich_text", "elements": [
          {"type": "rich_text_section", "elements": [{"type": "text", "text": "shared rich"}]}]}]}}]}]},
    {"user": "U9", "user_profile": {"display_name": "Guest"}, "text": "from a guest",
     "ts": "1700090100.000600", "file": {"id": "F2", "name": "notes.pdf"}},
    "not a message", null
  ],
  "threads": {
    "1700000100.000200": [
      {"user": "U2", "text": "parent", "ts": "1700000100.000200", "thread_ts": "1700000100.000200"},
      {"user": "U1", "text": "reply </script> one", "ts": "1700000200.000300",
       "thread_ts": "1700000100.000200"},
      {"user": "U1", "text": "broadcast", "ts": "1700000300.000400",
       "thread_ts": "1700000100.000200", "subtype": "thread_broadcast"}],
    "1600000000.000001": [{"user": "U1", "text": "orphan reply", "ts": "1600000001.000001"}]
  }
})json";

// GoogleTest builds a new fixture object for each test, so the constructor fills m_dir anew before
// each one, and a test may rewrite or delete files without restoring them.
class SiteFiles : public ::testing::Test {
protected:
  SiteFiles() {
    // Day headings and the index depend on the local zone. The bot's message at 1700090000 falls
    // on 15 November at 23:13 in UTC; one hour further east it would already be the 16th, and the
    // expected texts would no longer match.
    m_zone.use("UTC");
    qmtest::writeFile(m_dir / "users.json", R"({"U1": "Ada", "U2": "Bob"})");
    qmtest::writeFile(m_dir / kDir / "messages.json", kMessages);
    // The name on disk is the file's ID, a dash and its name, here with the quotes of the name
    // turned into underscores.
    qmtest::writeFile(m_dir / kDir / "files/F1-pic _1_.png", "png");
    // Four bytes on disk, while the record says 2048. The page is expected to show 2 KB, so the
    // size comes from the record and not from the disk.
    qmtest::writeFile(m_dir / kDir / "files/F2-notes.pdf", "%PDF");
    // An empty file counts as not downloaded: the page must show gone.txt as a card without a
    // link, although a file of that name exists.
    qmtest::writeFile(m_dir / kDir / "files/F3-gone.txt", "");
  }
  std::string read(const fs::path& rel) { return qmtest::readFile(m_dir / rel); }

  qmtest::LocalZone m_zone;
  qmtest::TempDir m_dir;
};

// Counts overlapping matches too, since the search goes on one character after the last match:
// "aa" is found twice in "aaa". An empty `what` matches at each position and gives text.size() +
// 1.
size_t countOf(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++n;
  }
  return n;
}

// Writes one page and checks three results of the same call in turn: the returned summary, the
// HTML and the search data. The expected texts are tied to kMessages and to the names in
// users.json, so a change to either has to be carried over here.
TEST_F(SiteFiles, ConversationPageShowsEveryPartOfAMessage) {
  auto summary = qm::site::writeConversationPage(m_dir.path(), kDir);
  // Stops the test on failure, because the lines below dereference the summary.
  ASSERT_TRUE(summary) << summary.error().message();
  EXPECT_EQ(summary->id, "G1");
  EXPECT_EQ(summary->name, "<b>hostile</b>");
  // Five and not seven: the string and the null at the end of the list are not counted, nor are
  // the replies that stand only under "threads".
  EXPECT_EQ(summary->messages, 5);
  EXPECT_EQ(summary->lastTs, "1700090100.000600");
  // The folder has no _done.json yet, which is what marks an export as finished.
  EXPECT_FALSE(summary->complete);
  // One part means one search data file, the one ending in ".1.js" that is read further down.
  EXPECT_EQ(summary->parts, 1);

  std::string page = read("site/" + kDir + ".html");
  // Each text is looked up on its own, so the loop proves that it is present but says nothing
  // about its place or order. Names come from different sources: U1 and U2 of the reaction become
  // "Ada, Bob" through users.json, while U9 is not listed there and is shown by the display name
  // in its own profile. F4 has an ID with a path in it and no size, so its card says "not
  // downloaded" with nothing before the dot.
  for (const std::string shown : {
           "<title>#&lt;b&gt;hostile&lt;/b&gt;</title>",
           "times in UTC (UTC+00:00)",
           "<h2 class=\"day\">Tuesday, 14 November 2023</h2>",
           "<h2 class=\"day\">Wednesday, 15 November 2023</h2>",
           "<div class=\"x\">hello <b>world</b> <span class=\"ed\">(edited)</span></div>",
           "<span class=\"r\" title=\"Ada, Bob\">\U0001F44B <b>2</b></span>",
           // Files: a downloaded picture inline, a card, and two that were not downloaded.
           "<a class=\"img\" href=\"../private-channel-hostile-G1/files/F1-pic%20_1_.png\"><img "
           "src=\"../private-channel-hostile-G1/files/F1-pic%20_1_.png\" alt=\"pic "
           "&quot;1&quot;.png\"",
           "<a class=\"file\" "
           "href=\"../private-channel-hostile-G1/files/F2-notes.pdf\"><b>notes.pdf"
           "</b><small>PDF · 2 KB</small></a>",
           "<div class=\"file nf\"><b>gone.txt</b><small>5 B · not downloaded</small></div>",
           "<div class=\"file nf\"><b>x.png</b><small> · not downloaded</small></div>",
           // Deleted and hidden files say so, by name when Slack kept one, never by id.
           "<div class=\"file nf\"><b>deleted file</b></div>",
           "<div class=\"file nf\"><b>hidden file</b></div>",
           "<div class=\"file nf\"><b>old.txt</b><small>5 B · deleted</small></div>",
           "<div class=\"file nf\"><b>plan</b><small>hidden</small></div>",
           // The thread, folded under its parent, without the parent again.
           "<details class=\"th\"><summary>2 replies</summary>",
           "reply &lt;/script&gt; one",
           "<div class=\"note\">replied to a thread: <a href=\"#1700000100.000200\">",
           "<div class=\"note\">also sent to the channel</div>",
           // A bot's attachments: colour bar, pretext, author without its javascript: link,
           // linked title, fields, the remote picture only as a link, footer.
           "<b>deploybot</b> <span class=\"app\">app</span>",
           "<div class=\"at k121\"><div class=\"pre\">pre</div><div class=\"au\">CI</div>"
           "<div class=\"tt\"><a href=\"https://ci.example/1\">Build</a>"
           "</div><div class=\"x\">All <b>good</b></div><div class=\"fs\"><div class=\"f s\"><b>Env"
           "</b><div>prod</div></div></div><div class=\"im\"><a "
           "href=\"https://remote.example/big.png\"",
           "<div class=\"ft\">ci</div>",
           "Forwarded message from <b>Cy</b> in <span class=\"mn\">#general</span>",
           "<div class=\"x\">shared rich</div>",
           "<b>Guest</b>",
           "Threads of messages not in the archive",
           "orphan reply",
       }) {
    EXPECT_NE(page.find(shown), std::string::npos) << shown << "\n" << page;
  }
  // One anchor per message; the thread's copy of a broadcast has none.
  EXPECT_EQ(countOf(page, "id=\"1700000300.000400\""), 1u);
  // This reply stands only under "threads", so its single anchor must come from the thread folded
  // under the parent.
  EXPECT_EQ(countOf(page, "id=\"1700000200.000300\""), 1u);
  // The single old-style file is the same as one in "files" of another message only.
  EXPECT_EQ(countOf(page, "<b>notes.pdf</b>"), 2u);
  // Nothing on the page loads from elsewhere.
  EXPECT_EQ(page.find("remote.example/icon.png"), std::string::npos);
  // The attachment's big picture may appear as the target of a link, but no element may load it,
  // hence the search for the attribute rather than for the host.
  EXPECT_EQ(page.find("src=\"http"), std::string::npos);
  EXPECT_EQ(page.find(">F5<"), std::string::npos);
  EXPECT_EQ(page.find(">F6<"), std::string::npos);
  EXPECT_EQ(page.find("<script>"), std::string::npos);

  // Search data: each message once, with its author; no text can close a script.
  std::string data = read("site/data/" + kDir + ".1.js");
  // The file is one call whose first argument is its own name and whose second is a string of
  // records. A record is the timestamp, the author and the text, parted by tabs and ended by a
  // newline, both written as escapes in the script. The text is plain: "hello *world*" has lost
  // its asterisks.
  EXPECT_TRUE(data.starts_with("QM.add(\"" + kDir +
                               ".1.js\",\"1700000000.000100\\tAda\\thello "
                               "world\\n1700000100.000200\\tBob\\tparent"))
      << data;
  EXPECT_TRUE(data.ends_with("\");\n")) << data;
  // The broadcast is in the list and again under its thread, yet it must give one record, or a
  // search would find it twice.
  EXPECT_EQ(countOf(data, "\\tbroadcast"), 1u) << data;
  EXPECT_NE(data.find(R"(\n1700000200.000300\tAda\treply \u003c/script\u003e one\n)"),
            std::string::npos)
      << data;
  // The bot's message has no "user" and an empty text; its author is the name from "bot_profile".
  EXPECT_NE(data.find("\\tdeploybot\\t"), std::string::npos);
  // File names follow the message's text, parted by spaces, so that a search finds them. F8 has no
  // name and gives its title, "plan"; F5 and F6 have neither and add nothing, not even their IDs.
  EXPECT_NE(data.find("pic \\\"1\\\".png notes.pdf gone.txt x.png old.txt plan\\n"),
            std::string::npos)
      << data;
  EXPECT_EQ(data.find("</"), std::string::npos);
}

// Calls writeSiteIndex three times on a changing archive: unfinished, then finished with an edited
// message, then with the folder removed. The steps build on each other and must stay in this
// order.
TEST_F(SiteFiles, IndexListsConversationsAndFollowsTheFolders) {
  // A folder of `fetch` is not a conversation of the site.
  qmtest::writeFile(m_dir / "D7/messages.json",
                    R"({"conversation": {"ID": "D7", "Type": "", "Name": ""}, "messages": []})");
  // An empty "Type" is refused. The message is compared in full, with the path of the file that
  // was read.
  auto notConversation = qm::site::writeConversationPage(m_dir.path(), "D7");
  ASSERT_FALSE(notConversation);
  EXPECT_EQ(notConversation.error().message(), "site: " + (m_dir / "D7/messages.json").string() +
                                                   ": not a DM, group DM or private channel");

  // No page has been written for G1 in this test, so the row, the manifest and the files checked
  // below must all come from this one call. It must also succeed although the folder D7 is refused
  // as a page.
  ASSERT_TRUE(qm::site::writeSiteIndex(m_dir.path()));
  std::string index = read("index.html");
  EXPECT_NE(index.find("<h2>Private channels</h2>"), std::string::npos) << index;
  // The row has the escaped name, the mark for an unfinished export, the number of messages and
  // the day of the last one: 1700090100 is 2023-11-15 in UTC.
  EXPECT_NE(
      index.find("<a href=\"site/private-channel-hostile-G1.html\">#&lt;b&gt;hostile&lt;/b&gt;"
                 "</a><span class=\"inc\">incomplete</span></td><td class=\"n\">5</td><td>"
                 "2023-11-15</td>"),
      std::string::npos)
      << index;
  EXPECT_EQ(index.find("D7"), std::string::npos);
  EXPECT_NE(read("site/data/manifest.js").find("[0,\"private-channel-hostile-G1.1.js\"]"),
            std::string::npos);
  for (const char* file : {"site/search.html", "site/search.js", "site/site.js", "site/site.css"}) {
    EXPECT_FALSE(read(file).empty()) << file;
  }

  // Finished, and a new message since: the page is written again before the index.
  qmtest::writeFile(m_dir / kDir / "_done.json", "{}");
  std::string grown = kMessages;
  // 13 is the length of the phrase replaced, which is the text of the first message.
  grown.replace(grown.find("hello *world*"), 13, "hello *again*");
  qmtest::writeFile(m_dir / kDir / "messages.json", grown);
  // Puts the file's time five seconds ahead, so that it is later than the page from the first call
  // even if both were written within one tick of a coarse file clock.
  fs::last_write_time(m_dir / kDir / "messages.json",
                      fs::file_time_type::clock::now() + std::chrono::seconds(5));
  ASSERT_TRUE(qm::site::writeSiteIndex(m_dir.path()));
  // An empty object in _done.json is enough to count as finished; the mark does not need a time in
  // it.
  EXPECT_EQ(read("index.html").find("incomplete"), std::string::npos);
  EXPECT_NE(read("site/" + kDir + ".html").find("hello <b>again</b>"), std::string::npos);

  // A folder that is gone leaves the index.
  fs::remove_all(m_dir / kDir);
  // D7 is the only folder left with messages, so the call must succeed with no conversation to
  // list.
  ASSERT_TRUE(qm::site::writeSiteIndex(m_dir.path()));
  EXPECT_EQ(read("index.html").find("hostile"), std::string::npos);
}

// The colour class of the avatar of each message of the page at `path`, in order.
std::vector<std::string> avatarColours(const std::string& page) {
  std::vector<std::string> out;
  const std::string mark = "<i class=\"av ";
  for (auto at = page.find(mark); at != std::string::npos; at = page.find(mark, at + 1)) {
    // Takes what stands between the mark and the next quote: the rest of the class attribute,
    // without "av" and the space.
    auto start = at + mark.size();
    out.push_back(page.substr(start, page.find('"', start) - start));
  }
  return out;
}

TEST_F(SiteFiles, OneAuthorHasOneColourOnEveryPage) {
  // A bot posts with and without the user it acts as, and under other names; a person posts
  // on two pages, once with a profile of their own.
  const std::string messages = R"json([
    {"bot_id": "B1", "user": "UBOT", "bot_profile": {"name": "deploybot"}, "text": "a",
     "ts": "1700000000.000100"},
    {"bot_id": "B1", "subtype": "bot_message", "username": "deploy", "text": "b",
     "ts": "1700000001.000100"},
    {"user": "U1", "text": "c", "ts": "1700000002.000100"},
    {"user": "U2", "text": "d", "ts": "1700000003.000100"}])json";
  // Both pages get the same four messages, so the colours at equal positions can be compared.
  for (const std::string id : {"G7", "G8"}) {
    std::string json = R"({"conversation": {"ID": ")" + id +
                       R"(", "Type": "private-channel", "Name": "c"}, "messages": )" + messages +
                       "}";
    if (id == "G8") {
      const std::string user = R"("user": "U1")";
      // Only the first match changes, which is the third message; "UBOT" does not match because
      // the closing quote is part of the phrase. On G8 that author is shown as "Ada L", and the
      // colour must still be that of U1.
      json.replace(json.find(user), user.size(),
                   R"("user": "U1", "user_profile": {"display_name": "Ada L"})");
    }
    qmtest::writeFile(m_dir / ("private-channel-c-" + id) / "messages.json", json);
    ASSERT_TRUE(qm::site::writeConversationPage(m_dir.path(), "private-channel-c-" + id));
  }
  auto first = avatarColours(read("site/private-channel-c-G7.html"));
  // The list is indexed below, so a wrong count has to end the test here.
  ASSERT_EQ(first.size(), 4u);
  // These two messages differ in "user" and in the name shown; what they share is the "bot_id".
  EXPECT_EQ(first[0], first[1]);
  EXPECT_EQ(avatarColours(read("site/private-channel-c-G8.html")), first);
  // Colours tell authors apart: these two ids hash to different colours.
  EXPECT_NE(first[2], first[3]);
}

TEST_F(SiteFiles, IndexTitleNamesTheWorkspaceAndTheDayOfTheArchive) {
  // Writes the index anew at each call, so the title reflects the files as they are at that
  // moment. It uses EXPECT because ASSERT cannot be used in a function that returns a value. 7 is
  // the length of the opening title tag, and the heading must repeat the same text.
  auto title = [&] {
    EXPECT_TRUE(qm::site::writeSiteIndex(m_dir.path()));
    std::string index = read("index.html");
    auto start = index.find("<title>") + 7;
    std::string text = index.substr(start, index.find("</title>") - start);
    EXPECT_NE(index.find("<h1>" + text + "</h1>"), std::string::npos) << index;
    return text;
  };
  // Without a _done.json there is no day, even though messages.json has an "exported_at" of its
  // own.
  EXPECT_EQ(title(), "Slack archive");

  // The day is that of the conversation exported last; a _done.json without a time is passed.
  std::string other = kMessages;
  other.replace(other.find("\"G1\""), 4, "\"G2\"");
  qmtest::writeFile(m_dir / "private-channel-other-G2/messages.json", other);
  // G1 has the latest time but is neither first nor last by folder name, so taking the day from
  // either end of a sorted list would fail.
  qmtest::writeFile(m_dir / kDir / "_done.json", R"({"exported_at":"2024-03-05T23:59:59Z"})");
  qmtest::writeFile(m_dir / "private-channel-other-G2/_done.json",
                    R"({"exported_at":"2024-02-29T10:00:00Z"})");
  qmtest::writeFile(m_dir / "dm-x-D3/messages.json",
                    R"({"conversation": {"ID": "D3", "Type": "dm", "Name": "x"}, "messages": []})");
  // This value is no time. Compared as plain text it would sort after the dates, since a letter
  // comes after a digit, and would win wrongly.
  qmtest::writeFile(m_dir / "dm-x-D3/_done.json", R"({"exported_at":"soon"})");
  EXPECT_EQ(title(), "Slack archive, 2024-03-05");

  // The workspace's name, once a run kept it, stays through a run that has none.
  ASSERT_TRUE(qm::site::keepWorkspaceName(m_dir.path(), "Acme & <Co>"));
  // An empty name succeeds and leaves the kept one in place.
  ASSERT_TRUE(qm::site::keepWorkspaceName(m_dir.path(), ""));
  EXPECT_EQ(title(), "Acme &amp; &lt;Co&gt; \u2013 Slack archive, 2024-03-05");
  // A folder of that name is still a conversation with a page of its own.
  EXPECT_NE(qm::site::pageName("workspace"), "workspace");
}

TEST_F(SiteFiles, HostileFolderNamesGiveSafeDistinctPages) {
  EXPECT_EQ(qm::site::pageName("dm-Bob Stone-D01BOB"), "dm-Bob Stone-D01BOB");
  // The first two differ in one character that may not appear in a page name, so replacing it
  // alone would make them equal. "search" has only plain characters, but site/search.html is a
  // page of the site itself.
  const std::string odd[] = {
      "dm-a?b-D1",           "dm-a#b-D1", ".hidden",       "dm-\"><script>-D2",
      std::string(200, 'x'), "search",    "conversations", "manifest"};
  std::set<std::string> pages;
  for (const auto& dir : odd) {
    std::string page = qm::site::pageName(dir);
    SCOPED_TRACE(dir + " -> " + page);
    // The tilde marks a name that was changed; the ordinary folder name above comes back
    // untouched.
    EXPECT_NE(page.find('~'), std::string::npos);
    EXPECT_LE(page.size(), 120u);
    EXPECT_FALSE(page.starts_with('.'));
    EXPECT_EQ(page.find_first_of("/\\\"<>?#%"), std::string::npos);
    pages.insert(page);
  }
  // The set drops duplicates, so equal sizes prove that no two folders share a page.
  EXPECT_EQ(pages.size(), std::size(odd));

  // Holds quotes and brackets for the HTML, "#" and "?" for the link, and "%2e", which a browser
  // would decode to a dot if the percent sign were not escaped itself.
  const std::string dir = "dm-\"><img src=x>%2e#?-D2";
  std::string messages = kMessages;
  // 17 is the length of the type with its quotes; the replacement makes the conversation a DM, to
  // suit the folder's name.
  messages.replace(messages.find("\"private-channel\""), 17, "\"dm\"");
  qmtest::writeFile(m_dir / dir / "messages.json", messages);
  qmtest::writeFile(m_dir / dir / "files/F1-pic _1_.png", "png");
  ASSERT_TRUE(qm::site::buildSite(m_dir.path()));
  std::string page = qm::site::pageName(dir);
  std::string html = read("site/" + page + ".html");
  // The page is stored under the changed name, but its links must lead to the real folder,
  // percent-encoded: "%2e" becomes "%252e", which decodes back to "%2e".
  EXPECT_NE(
      html.find("href=\"../dm-%22%3E%3Cimg%20src%3Dx%3E%252e%23%3F-D2/files/F1-pic%20_1_.png\""),
      std::string::npos)
      << html;
  EXPECT_EQ(html.find("<img src=x"), std::string::npos);
  EXPECT_EQ(read("index.html").find("<img src=x"), std::string::npos);
}

} // namespace
