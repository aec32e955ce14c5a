/*
 * Checks when HTML counts as allowed for a file: its media type is text/html, whatever the
 * parameters, or its name ends in .html or .htm, in any letter case.
 */
#include "slack/download.hpp"

#include <string>

#include <gtest/gtest.h>

using qm::slack::FileView;
using qm::slack::HtmlAllowed;

namespace {

// Either ground suffices: old.htm passes despite application/octet-stream. In notes.html.txt the
// last extension decides, and a name of just "html" has none.
TEST(HtmlAllowedFor, OnlyFilesThatAreHtmlPages) {
  struct Case {
    std::string mimetype;
    std::string name;
    HtmlAllowed want;
  } cases[] = {
      {"text/html", "page", HtmlAllowed::yes},
      {"TEXT/HTML; charset=utf-8", "page", HtmlAllowed::yes},
      {"", "Index.HTML", HtmlAllowed::yes},
      {"application/octet-stream", "old.htm", HtmlAllowed::yes},
      {"application/pdf", "report.pdf", HtmlAllowed::no},
      {"text/plain", "notes.html.txt", HtmlAllowed::no},
      {"text/htmlx", "html", HtmlAllowed::no},
      {"", "", HtmlAllowed::no},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mimetype + " | " + c.name);
    FileView f;
    f.id = "F1";
    f.name = c.name;
    f.mimetype = c.mimetype;
    EXPECT_EQ(qm::slack::htmlAllowedFor(f), c.want);
  }
}

} // namespace
