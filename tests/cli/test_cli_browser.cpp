// messages.html as a real browser sees it: headless Chromium loads the page the export wrote
// for a conversation full of hostile texts and file names, and the test reads the rendered DOM.
// Chromium is a test dependency (scripts/deps installs it): without it this test fails.
#include <cctype>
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

// Every payload, had it run, would set the body's class to "ownedXSS"; the page itself has no
// script at all. Texts come both raw (as bots send them) and escaped the way Slack escapes
// user text.
const std::string kHostile = exportcli::fixture(R"json(
  "conversations": [
    {"id": "G01", "name": "hostile", "is_private": true,
     "messages": [
       {"type": "message", "user": "U02BOB", "ts": "1700000000.000100",
        "text": "<script>document.body.className='owned'+'XSS'</script>"},
       {"type": "message", "user": "U03CY", "ts": "1700000100.000200",
        "text": "&lt;script&gt;alert(1)&lt;/script&gt; &amp;lt; \"double\" 'single'"},
       {"type": "message", "user": "U02BOB", "ts": "1700000200.000300",
        "text": "<img src=x onerror=\"document.body.className='owned'+'XSS'\">",
        "thread_ts": "1700000200.000300", "reply_count": 2,
        "files": [{"id": "F1", "name": "\"><img src=x onerror=alert(1)>#1?.png",
                   "mimetype": "image/png",
                   "url_private": "{{ROOT}}/files-pri/T01-F1/evil.png"}]},
       {"type": "message", "user": "U01ADA", "ts": "1700000300.000400",
        "text": "</div></div><svg onload=\"document.body.className='owned'+'XSS'\">",
        "files": [{"id": "F3", "name": "away.gdoc", "is_external": true,
                   "url_private": "javascript:document.body.className='owned'+'XSS'"}]}],
     "replies": {"1700000200.000300": [
       {"type": "message", "user": "U02BOB", "ts": "1700000200.000300",
        "text": "<img src=x onerror=\"document.body.className='owned'+'XSS'\">",
        "thread_ts": "1700000200.000300", "reply_count": 2},
       {"type": "message", "user": "U03CY", "ts": "1700000250.000500",
        "thread_ts": "1700000200.000300",
        "text": "<a href=\"javascript:document.body.className='owned'+'XSS'\">click</a>"},
       {"type": "message", "user": "U01ADA", "ts": "1700000260.000600",
        "thread_ts": "1700000200.000300", "text": "report attached",
        "files": [{"id": "F2", "name": "report & notes.pdf", "mimetype": "application/pdf",
                   "url_private": "{{ROOT}}/files-pri/T01-F2/report.pdf"}]}]}}
  ],
  "files": {
    "/files-pri/T01-F1/evil.png": {"content": "not really a png", "content_type": "image/png"},
    "/files-pri/T01-F2/report.pdf": {"content": "%PDF-1.4", "content_type": "application/pdf"}
  })json");

size_t countOf(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++n;
  }
  return n;
}

// The local file a relative link names, resolved as a browser does: the query and fragment cut
// off, percent escapes decoded, and "&amp;" of the serialised attribute undone.
fs::path linkTarget(const fs::path& base, std::string href) {
  href = std::regex_replace(href, std::regex("&amp;"), "&");
  href = href.substr(0, href.find_first_of("?#"));
  std::string decoded;
  for (size_t i = 0; i < href.size(); ++i) {
    if (href[i] == '%' && i + 2 < href.size() &&
        std::isxdigit(static_cast<unsigned char>(href[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(href[i + 2]))) {
      decoded += static_cast<char>(std::stoi(href.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      decoded += href[i];
    }
  }
  return base / decoded;
}

TEST(CliBrowser, HostileConversationRendersAsTextWithWorkingFileLinks) {
  ASSERT_TRUE(fs::exists(kChromium)) << kChromium << " is missing: run scripts/deps";
  exportcli::Workspace ws(kHostile);
  auto r = ws.run();
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const fs::path folder = ws.dir() / "quillmoor/private-channel-hostile-G01";
  ASSERT_TRUE(fs::exists(folder / "messages.html")) << r.out;

  // A page that never finishes loading fails here, after 40 seconds.
  auto browser = qmtest::runChromium("file://" + (folder / "messages.html").string(),
                                     {"--dump-dom"}, {}, std::chrono::seconds(40));
  ASSERT_EQ(browser.status, 0) << browser.err;
  const std::string& dom = browser.out;
  ASSERT_NE(dom.find("</body>"), std::string::npos) << dom << browser.err;

  // Four messages, the thread's two replies, one thread block: nothing swallowed by markup.
  EXPECT_EQ(countOf(dom, "<div class=\"msg\">"), 6u) << dom;
  EXPECT_EQ(countOf(dom, "<div class=\"thread\">"), 1u) << dom;
  EXPECT_EQ(countOf(dom, "<div class=\"text\">"), 6u) << dom;

  // Nothing ran and no element came from the data.
  EXPECT_EQ(dom.find("ownedXSS"), std::string::npos) << dom;
  for (const char* tag : {"<script", "<img", "<svg", "<a href=\"javascript"}) {
    EXPECT_EQ(dom.find(tag), std::string::npos) << tag << "\n" << dom;
  }

  // The hostile texts are there as text (the DOM serialiser escapes '<', '>' and '&').
  for (const std::string shown : {
           "&lt;script&gt;document.body.className='owned'+'XSS'&lt;/script&gt;",
           "&lt;script&gt;alert(1)&lt;/script&gt; &amp;lt; \"double\" 'single'",
           "&lt;img src=x onerror=\"document.body.className='owned'+'XSS'\"&gt;",
           "&lt;/div&gt;&lt;/div&gt;&lt;svg onload=",
           "&lt;a href=\"javascript:document.body.className='owned'+'XSS'\"&gt;click&lt;/a&gt;",
           "\"&gt;&lt;img src=x onerror=alert(1)&gt;#1?.png</a>",
           "report &amp; notes.pdf</a>",
           "away.gdoc (not downloaded)",
       }) {
    EXPECT_NE(dom.find(shown), std::string::npos) << shown << "\n" << dom;
  }

  // Every link is relative, stays in the conversation's folder and names a downloaded file.
  static const std::regex link("<a href=\"([^\"]*)\"");
  std::vector<std::string> hrefs;
  for (std::sregex_iterator it(dom.begin(), dom.end(), link), end; it != end; ++it) {
    hrefs.push_back((*it)[1].str());
  }
  EXPECT_EQ(hrefs.size(), 2u) << dom;
  for (const auto& href : hrefs) {
    SCOPED_TRACE(href);
    EXPECT_EQ(href.find(':'), std::string::npos);
    EXPECT_FALSE(href.starts_with("/"));
    fs::path target = linkTarget(folder, href);
    EXPECT_TRUE(fs::is_regular_file(target)) << target;
    auto inside = fs::weakly_canonical(target).string();
    EXPECT_TRUE(inside.starts_with(fs::canonical(folder / "files").string() + "/")) << inside;
  }
}

} // namespace
