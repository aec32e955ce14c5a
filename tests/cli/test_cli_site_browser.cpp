// The offline site as a real browser shows it: the sample workspace exported, then `quillmoor
// site`, and its pages loaded from file:// in headless Chromium, which dumps the DOM after the
// pages' own scripts ran. Chromium is a test dependency (scripts/deps installs it).
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "chromium.hpp"
#include "test_cli_export_harness.hpp"

namespace {

namespace fs = std::filesystem;

using qmtest::kChromium;

// The DOM of `url` once its scripts have run (search data loads script by script).
std::string domOf(const std::string& url) {
  auto browser = qmtest::runChromium(url, {"--virtual-time-budget=10000", "--dump-dom"},
                                     {{"TZ", "UTC"}}, std::chrono::seconds(60));
  EXPECT_EQ(browser.status, 0) << browser.err;
  EXPECT_NE(browser.out.find("</body>"), std::string::npos) << url << "\n" << browser.err;
  return browser.out;
}

// Every value of attribute `name` in `dom`.
std::vector<std::string> attributes(const std::string& dom, const std::string& name) {
  std::regex re(" " + name + "=\"([^\"]*)\"");
  std::vector<std::string> out;
  for (std::sregex_iterator it(dom.begin(), dom.end(), re), end; it != end; ++it) {
    out.push_back((*it)[1].str());
  }
  return out;
}

// The local file a relative address names, as a browser resolves it: query and fragment cut
// off, "&amp;" of the serialised attribute undone, percent escapes decoded.
fs::path target(const fs::path& base, std::string href) {
  href = std::regex_replace(href, std::regex("&amp;"), "&");
  href = href.substr(0, href.find_first_of("?#"));
  std::string decoded;
  for (size_t i = 0; i < href.size(); ++i) {
    if (href[i] == '%' && i + 2 < href.size()) {
      decoded += static_cast<char>(std::stoi(href.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      decoded += href[i];
    }
  }
  return fs::weakly_canonical(base / decoded);
}

// Every address the page at `page` loads or links to inside the archive stays in `root` and
// names a file that is there; links elsewhere are http, https or mailto only.
void expectContained(const std::string& dom, const fs::path& page, const fs::path& root) {
  const std::string inside = fs::canonical(root).string() + "/";
  for (const auto& src : attributes(dom, "src")) {
    SCOPED_TRACE("src " + src);
    EXPECT_EQ(src.find(':'), std::string::npos);
    auto file = target(page.parent_path(), src);
    EXPECT_TRUE(file.string().starts_with(inside)) << file;
    EXPECT_TRUE(fs::is_regular_file(file)) << file;
  }
  for (const auto& href : attributes(dom, "href")) {
    SCOPED_TRACE("href " + href);
    if (href.starts_with("https://") || href.starts_with("http://") ||
        href.starts_with("mailto:")) {
      continue;
    }
    EXPECT_EQ(href.find(':'), std::string::npos);
    if (href.starts_with("#")) {
      continue;
    }
    auto file = target(page.parent_path(), href);
    EXPECT_TRUE(file.string().starts_with(inside)) << file;
    EXPECT_TRUE(fs::is_regular_file(file)) << file;
  }
}

// Export the fixture, save its emoji and build the site without a token.
fs::path exportWithSite(qmcli::Workspace& ws) {
  auto exported = ws.runIn(ws.dir(), {"export"});
  EXPECT_EQ(exported.status, 0) << exported.out << exported.err;
  auto emoji = ws.runIn(ws.dir(), {"emoji"});
  // The hostile workspace has an image that cannot be fetched: 3, the run went on past it.
  EXPECT_NE(emoji.status, 1) << emoji.out << emoji.err;
  ws.server().clearRequests();
  qmtest::RunOptions options;
  options.args = {"site"};
  options.cwd = ws.dir();
  options.env = {{"TZ", "UTC"}};
  auto site = qmtest::runQuillmoor(options);
  EXPECT_EQ(site.status, 0) << site.err;
  EXPECT_EQ(site.out, "site written: open quillmoor/index.html in a browser\n");
  EXPECT_EQ(site.err, "");
  return ws.dir() / "quillmoor";
}

TEST(CliSiteBrowser, SampleArchiveReadsAndSearchesLikeSlack) {
  ASSERT_TRUE(fs::exists(kChromium)) << kChromium << " is missing: run scripts/deps";
  qmcli::Workspace ws(qmtest::readFile(qmtest::sampleFixture()));
  const fs::path root = exportWithSite(ws);

  // The index: every conversation with its count, by kind.
  std::string index = domOf("file://" + (root / "index.html").string());
  for (const std::string row : {
           ">Bob Stone</a></td><td class=\"n\">5</td>",
           ">Night Owl (deactivated)</a></td><td class=\"n\">2</td>",
           ">ada, bob, cy</a></td><td class=\"n\">4</td>",
           ">#project-quill</a></td><td class=\"n\">9</td>",
           ">#old-plans (archived)</a></td><td class=\"n\">1</td>",
       }) {
    EXPECT_NE(index.find(row), std::string::npos) << row << "\n" << index;
  }
  EXPECT_EQ(index.find("incomplete"), std::string::npos);
  expectContained(index, root / "index.html", root);

  // A conversation as Slack shows it.
  const fs::path quill = root / "site/private-channel-project-quill-C01SECRET.html";
  std::string page = domOf("file://" + quill.string());
  for (const std::string shown : {
           "<b>Release checklist</b>", // bold
           "<pre>make release</pre>",  // a code block
           "<a href=\"https://ci.example.com/builds/124\">#124</a>",
           "Shipping Friday \U0001F680",                                   // :rocket:
           "<img class=\"em\" src=\"../emoji/quill.png\" alt=\":quill:\"", // custom emoji
           "<a class=\"img\" href=\"../private-channel-project-quill-C01SECRET/files/"
           "F02DIAGRAM-architecture%20diagram.png\"><img src=\"../private-channel-project-quill-"
           "C01SECRET/files/F02DIAGRAM-architecture%20diagram.png\"",
           "<span class=\"r\" title=\"Ada, Bob Stone\">", // reactions
           "<details class=\"th\"><summary>8 replies</summary>",
           "<span class=\"mn\">@core</span>",
       }) {
    EXPECT_NE(page.find(shown), std::string::npos) << shown << "\n" << page;
  }
  EXPECT_EQ(page.find("<details class=\"th\" open"), std::string::npos); // threads are folded
  expectContained(page, quill, root);
  std::string dm = domOf("file://" + (root / "site/dm-Bob Stone-D01BOB.html").string());
  EXPECT_NE(dm.find("See you tomorrow \U0001F44B"), std::string::npos) << dm; // :wave:

  // An address into a thread opens it.
  std::string reply = domOf("file://" + quill.string() + "#1699944120.000802");
  EXPECT_NE(reply.find("<details class=\"th\" open=\"\"><summary>8 replies"), std::string::npos)
      << reply;

  // Search, from the search page's address and from the index's: every word, any case, with
  // the words marked and a link to the message's anchor.
  for (const std::string& url :
       {"file://" + (root / "site/search.html").string() + "?q=RELEASE+make",
        "file://" + (root / "index.html").string() + "?q=RELEASE%20make"}) {
    SCOPED_TRACE(url);
    std::string results = domOf(url);
    EXPECT_NE(results.find("<p id=\"status\" class=\"sub\">1 message</p>"), std::string::npos)
        << results;
    EXPECT_NE(results.find("<a href=\"private-channel-project-quill-C01SECRET.html#1699944000."
                           "000800\"><span class=\"rc\">#project-quill</span> <b>Bob Stone</b>"),
              std::string::npos)
        << results;
    EXPECT_NE(results.find("<mark>make</mark> <mark>release</mark>"), std::string::npos) << results;
    EXPECT_NE(results.find("value=\"RELEASE make\""), std::string::npos) << results; // in the box
  }
  // Accents count no more than case, both ways; a search that finds nothing says so.
  struct Query {
    std::string q;
    std::string status;
    std::string marked;
  };
  for (const Query& c : std::vector<Query>{
           {"cafe+NAIVE", "1 message", "<mark>café</mark> ☕, <mark>naïve</mark>"},
           {"CAF%C3%89", "1 message", "<mark>café</mark>"},
           {"zebra", "No messages match.", ""},
       }) {
    SCOPED_TRACE(c.q);
    std::string found = domOf("file://" + (root / "site/search.html").string() + "?q=" + c.q);
    EXPECT_NE(found.find("<p id=\"status\" class=\"sub\">" + c.status + "</p>"), std::string::npos)
        << found;
    EXPECT_NE(found.find(c.marked), std::string::npos) << found;
  }

  // Nothing the pages did reached the server.
  EXPECT_TRUE(ws.server().requests().empty());
}

// Texts, names and file names that would run or load something, had they not been escaped.
// Had any run, the body's class would be "ownedXSS"; had any loaded, the server would have seen
// a request under /remote/.
const std::string kHostile = exportcli::fixture(R"json(
  "conversations": [
    {"id": "G01", "name": "<img src=x onerror=\"document.body.className='owned'+'XSS'\">",
     "is_private": true,
     "messages": [
       {"type": "message", "user": "U02BOB", "ts": "1700000000.000100",
        "text": "<script>document.body.className='owned'+'XSS'</script> :wave:",
        "thread_ts": "1700000000.000100", "reply_count": 1},
       {"type": "message", "user": "U03CY", "ts": "1700000100.000200",
        "text": "<javascript:document.body.className='owned'+'XSS'|click me> <{{ROOT}}/remote/link|ok>",
        "blocks": [{"type": "rich_text", "elements": [{"type": "rich_text_section", "elements": [
          {"type": "link", "url": "javascript:document.body.className='owned'+'XSS'", "text": "rich click"},
          {"type": "text", "text": "</div><svg onload=\"document.body.className='owned'+'XSS'\">"},
          {"type": "emoji", "name": "notanemoji", "unicode": "3c-73-63-72-69-70-74-3e"}]}]}]},
       {"type": "message", "subtype": "bot_message", "bot_id": "B1", "ts": "1700000200.000300",
        "username": "<b onmouseover=alert(1)>bot</b>", "text": "",
        "attachments": [{"color": "\"><script>x</script>", "author_name": "<i>a</i>",
                         "author_icon": "{{ROOT}}/remote/icon.png",
                         "author_link": "javascript:alert(1)",
                         "title": "t</div>", "title_link": "data:text/html,<script>x</script>",
                         "image_url": "{{ROOT}}/remote/image.png",
                         "thumb_url": "{{ROOT}}/remote/thumb.png",
                         "text": "<img src={{ROOT}}/remote/inline.png>",
                         "fields": [{"title": "<u>f</u>", "value": "&lt;b&gt;v"}],
                         "footer": "<style>body{display:none}</style>"}],
        "files": [{"id": "F1", "name": "\"><img src=x onerror=alert(1)>#1?.png",
                   "mimetype": "image/png", "url_private": "{{ROOT}}/files-pri/T01-F1/evil.png"}]}],
     "replies": {"1700000000.000100": [
       {"type": "message", "user": "U02BOB", "ts": "1700000000.000100",
        "text": "<script>document.body.className='owned'+'XSS'</script> :wave:",
        "thread_ts": "1700000000.000100", "reply_count": 1},
       {"type": "message", "user": "U01ADA", "ts": "1700000050.000150",
        "thread_ts": "1700000000.000100", "text": "\u2028</script><script>alert(1)</script>"}]}}
  ],
  "emoji": {"remote": "{{ROOT}}/remote/emoji.png"},
  "files": {
    "/files-pri/T01-F1/evil.png": {"content": "not really a png", "content_type": "image/png"}
  })json");

TEST(CliSiteBrowser, HostileArchiveStaysTextAndLoadsNothing) {
  ASSERT_TRUE(fs::exists(kChromium)) << kChromium << " is missing: run scripts/deps";
  qmcli::Workspace ws(kHostile);
  const fs::path root = exportWithSite(ws);
  std::vector<fs::path> pages = {root / "index.html"};
  for (const auto& entry : fs::directory_iterator(root / "site")) {
    if (entry.path().extension() == ".html") {
      pages.push_back(entry.path());
    }
  }
  ASSERT_EQ(pages.size(), 3u); // the index, the search page and the conversation
  pages.push_back(root / "site/search.html?q=script");
  pages.push_back(root / "site/search.html?q=%3Cscript%3E");
  for (const auto& page : pages) {
    SCOPED_TRACE(page);
    std::string dom = domOf("file://" + page.string());
    EXPECT_EQ(dom.find("ownedXSS"), std::string::npos) << dom;
    EXPECT_EQ(dom.find("<svg"), std::string::npos) << dom;
    EXPECT_EQ(dom.find("<style"), std::string::npos) << dom;
    EXPECT_EQ(dom.find("href=\"javascript"), std::string::npos) << dom;
    EXPECT_EQ(dom.find("href=\"data:"), std::string::npos) << dom;
    // No element with a handler: in the serialised DOM, a raw '<' starts an element.
    static const std::regex handler(R"re(<[a-z]+(\s+[a-z-]+(="[^"]*")?)*\s+on[a-z]+=)re");
    EXPECT_FALSE(std::regex_search(dom, handler)) << dom;
    // The site's own scripts, nothing else.
    for (const auto& src : attributes(dom, "src")) {
      EXPECT_TRUE(src.ends_with("site.js") || src.ends_with("search.js") ||
                  src == "data/manifest.js" || src.find("/files/") != std::string::npos)
          << src;
    }
    expectContained(dom, fs::path(page.string().substr(0, page.string().find('?'))), root);
    if (page.filename().string().starts_with("private-channel")) {
      for (const std::string shown : {
               "&lt;script&gt;document.body.className='owned'+'XSS'&lt;/script&gt; \U0001F44B",
               "&lt;/div&gt;&lt;svg onload=",
               "rich click",
               ":notanemoji:",
               "&lt;b onmouseover=alert(1)&gt;bot&lt;/b&gt;",
               "&lt;img src=",
               "&lt;style&gt;body{display:none}&lt;/style&gt;",
               "alt=\"&quot;&gt;&lt;img src=x onerror=alert(1)&gt;#1?.png\"",
           }) {
        EXPECT_NE(dom.find(shown), std::string::npos) << shown << "\n" << dom;
      }
    }
    if (page.string().find("?q=") != std::string::npos) {
      EXPECT_NE(dom.find("<mark>"), std::string::npos) << dom;
    }
  }
  for (const auto& request : ws.server().requests()) {
    ADD_FAILURE() << "the pages made a request: " << request.path;
  }
}

} // namespace
