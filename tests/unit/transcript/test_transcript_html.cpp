/*
 * Checks HTML escaping on its own, then the page writer by writing a conversation into the test's
 * directory and reading the file back. One page is compared with a stored one byte for byte, so a
 * change to the markup means changing that file too.
 */
#include "transcript/html.hpp"

#include "unit/transcript/transcript_fixture.hpp"

namespace {

TEST(HtmlEscape, ReplacesFiveCharactersOnce) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"", ""},
      {"plain ↳ text", "plain ↳ text"},
      {R"(<a href="x">Tom & Jerry's</a>)",
       "&lt;a href=&#34;x&#34;&gt;Tom &amp; Jerry&#39;s&lt;/a&gt;"},
      {"&amp;lt;", "&amp;amp;lt;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(qm::htmlEscape(c.in), c.want);
  }
}

class WriteHtml : public qm::testing::TranscriptTest {
protected:
  // Backslashes as a Windows-made map would hold them; links use '/'.
  const qm::FileLinks downloaded{
      {"F1", "files\\F1-log.txt"},
      {"F2", "files/F2-report.pdf"},
      {"F3", "files/F3-unnamed"},
  };
};

TEST_F(WriteHtml, WritesThePageByteForByte) {
  // Set before writing, because the stored page is the one for this zone.
  useZone("Asia/Kolkata");
  auto path = dir() / "messages.html";
  ASSERT_TRUE(qm::testing::writeHTML(path, names, qm::testing::sampleHistory(),
                                     qm::testing::sampleConversation(), downloaded));
  EXPECT_EQ(qmtest::readFile(path),
            qmtest::readFile(QM_TEST_DATA "/transcript/sample-kolkata.html"));
}

TEST_F(WriteHtml, EmptyConversationIsHeadAndClosing) {
  auto path = dir() / "messages.html";
  ASSERT_TRUE(qm::testing::writeHTML(path, names, {}, {"D1", "dm", ""}, {}));
  // Each two-byte placeholder becomes the four bytes of "dm: ", so the sum is 569 + 8 + 15 = 592.
  auto page = qmtest::readFile(path);
  // The head is 573 bytes with its two placeholders; the title here is "dm: ".
  EXPECT_EQ(page.size(), 573 - 4 + 2 * 4 + std::string_view("</body></html>\n").size());
  EXPECT_TRUE(page.ends_with("<h1>dm: </h1>\n</body></html>\n"));
  EXPECT_TRUE(page.starts_with("<!doctype html>\n<html><head><meta charset=\"utf-8\"><title>dm: "
                               "</title>\n<style>\n"));
}

TEST_F(WriteHtml, UnwritableFileIsAnError) {
  // The parent directory does not exist, and the writer must fail without creating it.
  auto path = dir() / "missing" / "messages.html";
  EXPECT_FALSE(qm::testing::writeHTML(path, names, qm::testing::sampleHistory(),
                                      qm::testing::sampleConversation(), downloaded));
  EXPECT_FALSE(std::filesystem::exists(dir() / "missing"));
}

} // namespace
