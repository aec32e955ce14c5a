// Slack's mark-up and rich text as the site's pages show them: formatting, links, mentions,
// emoji, and every text from the archive escaped.
#include <string>

#include <gtest/gtest.h>

#include "site/archive.hpp"
#include "site/emoji.hpp"
#include "site/emoji_table.hpp"
#include "site/html.hpp"
#include "site/render.hpp"
#include "support/support.hpp"

namespace {

using qm::site::Archive;
using qm::site::Renderer;

// An archive with two people, a conversation, a custom emoji with its image, an alias of it and
// an alias of a standard emoji.
class SiteRender : public ::testing::Test {
protected:
  // The files have to be on disk before load() runs at the end. The temporary folder is declared
  // ahead of the archive, so it is created first and removed last.
  SiteRender() {
    qmtest::writeFile(m_dir / "users.json", R"j({"U1": "Ada", "U2": "Bob <b>"})j");
    // Four kinds of custom emoji: quill has a saved image, feather points to quill, yes points to
    // a standard emoji, and gone has an address but no image in the folder.
    qmtest::writeFile(m_dir / "emoji.json",
                      R"j({"quill": "https://emoji.example.com/quill.png", "feather": "alias:quill",
                          "yes": "alias:white_check_mark", "gone": "https://x.example.com/g.png"})j");
    qmtest::writeFile(m_dir / "emoji/quill.png", "png");
    qmtest::writeFile(
        m_dir / "private-channel-general-C1/messages.json",
        R"j({"conversation": {"ID": "C1", "Type": "private-channel", "Name": "general"}})j");
    // A folder's name is no conversation's name: its sanitised form is not what `list` shows.
    qmtest::writeFile(
        m_dir / "private-channel-offsite _archived_-C2/messages.json",
        R"j({"conversation": {"ID": "C2", "Type": "private-channel", "Name": "offsite (archived)"}})j");
    m_archive = Archive::load(m_dir.path());
  }

  // The renderer fills two strings in one pass, the page's HTML and the bare words for search. The
  // words are handed out only when the caller asks for them.
  std::string markup(const std::string& text, std::string* plain = nullptr) {
    std::string html;
    std::string words;
    Renderer r(m_archive, html, words);
    r.markup(text);
    if (plain) {
      *plain = words;
    }
    return html;
  }

  // The text is the message's mark-up, used for names the blocks lack. The parser owns the memory
  // behind the parsed blocks, so it has to live until rendering is done.
  std::string rich(const std::string& blocksJson, const std::string& text = "") {
    simdjson::dom::parser parser;
    auto blocks = parser.parse(blocksJson);
    EXPECT_EQ(blocks.error(), simdjson::SUCCESS) << blocksJson;
    std::string html;
    std::string words;
    Renderer r(m_archive, html, words);
    EXPECT_TRUE(r.richText(blocks.value(), text));
    return html;
  }

  qmtest::TempDir m_dir;
  Archive m_archive;
};

// The path starts with ../ because it is relative to a page one folder below the site's root.
const std::string kQuill =
    R"j(<img class="em" src="../emoji/quill.png" alt=":quill:" title=":quill:">)j";

TEST_F(SiteRender, MarkupAsSlackShowsIt) {
  struct Case {
    std::string text;
    std::string html;
  };
  // Mark-up arrives with &, < and > already written as entities. These are decoded and escaped
  // again on output, while &quot; counts as plain text, so its ampersand is escaped. A name is
  // looked for in the archive first, then in the token's label, and the bare id comes last: U9
  // shows its label and U8 only its id. The line break next to a quote or a code block is dropped.
  // An alias shows the image of its target under its own short name.
  const Case cases[] = {
      {"*bold* _italic_ ~strike~ `code`",
       "<b>bold</b> <i>italic</i> <s>strike</s> <code>code</code>"},
      {"*_both_* and _*both*_", "<b><i>both</i></b> and <i><b>both</b></i>"},
      // Delimiters inside words, before spaces or across lines are text.
      {"snake_case_name, 2*3*4, * not*, *open\nclose*",
       "snake_case_name, 2*3*4, * not*, *open\nclose*"},
      {"`*not bold* &lt;b&gt;`", "<code>*not bold* &lt;b&gt;</code>"},
      {"before\n```\nline 1\n  *line* 2 &lt;b&gt;```\nafter",
       "before<pre>line 1\n  *line* 2 &lt;b&gt;</pre>after"},
      {"```unclosed", "```unclosed"},
      {"&gt; quoted *line*\n&gt; two\nnot quoted",
       "<blockquote>quoted <b>line</b>\ntwo</blockquote>not quoted"},
      {"intro\n&gt;&gt;&gt; all\nof this", "intro<blockquote>all\nof this</blockquote>"},
      {"<https://a.example/x?a=1&amp;b=2|the *label*>",
       R"j(<a href="https://a.example/x?a=1&amp;b=2">the *label*</a>)j"},
      {"<http://a.example/>", R"j(<a href="http://a.example/">http://a.example/</a>)j"},
      {"<mailto:ada@example.com|mail Ada>", R"j(<a href="mailto:ada@example.com">mail Ada</a>)j"},
      // Only http, https and mailto become links; a token with another scheme shows its label.
      {"<javascript:alert(1)|click> <file:///etc/passwd> <data:text/html,x|d>",
       "click file:///etc/passwd d"},
      {R"j(<https://a.example/"onmouseover="x|q>)j",
       R"j(&lt;https://a.example/&quot;onmouseover=&quot;x|q&gt;)j"},
      {"<@U1> <@U2> <@U9|old name> <@U8>",
       R"j(<span class="mn">@Ada</span> <span class="mn">@Bob &lt;b&gt;</span> <span class="mn">@old name</span> <span class="mn">@U8</span>)j"},
      {"<#C1> <#C7|random> <#C8>",
       R"j(<span class="mn">#general</span> <span class="mn">#random</span> <span class="mn">#C8</span>)j"},
      // The archive's name over the label Slack wrote when the message was sent.
      {"<#C1|old-name> <#C2|offsite>",
       R"j(<span class="mn">#general</span> <span class="mn">#offsite (archived)</span>)j"},
      {"<!here> <!channel> <!everyone> <!subteam^S1|@core> <!subteam^S2>",
       R"j(<span class="mn">@here</span> <span class="mn">@channel</span> <span class="mn">@everyone</span> <span class="mn">@core</span> <span class="mn">@S2</span>)j"},
      {"due <!date^1700000000^{date_short}|Nov 14> ok", "due Nov 14 ok"},
      // Raw markup from a bot stays text.
      {"<script>alert('x')</script> <img src=x onerror=alert(1)>",
       "&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt; &lt;img src=x onerror=alert(1)&gt;"},
      {"a & b &amp; c &lt; d &quot; e", "a &amp; b &amp; c &lt; d &amp;quot; e"},
      {":wave: :wave::skin-tone-3: :+1: :thumbsup: :simple_smile:",
       "\U0001F44B \U0001F44B\U0001F3FC \U0001F44D \U0001F44D \U0001F642"},
      {":quill: :feather: :yes:",
       kQuill + " " +
           R"j(<img class="em" src="../emoji/quill.png" alt=":feather:" title=":feather:">)j" +
           " \u2705"},
      // Unknown, and custom without a saved image: the short name. Times are not emoji.
      {":nope: :gone: at 12:30:45", ":nope: :gone: at 12:30:45"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(markup(c.text), c.html);
  }
}

TEST_F(SiteRender, LongLinesOfOpenersStayText) {
  // Each opener without its closer is looked for once per line, not once per character.
  const std::string many = std::string(200000, '<') + " `a *a _a ~a";
  // None of the 200000 opening brackets has a closer, so they come out escaped one by one. The
  // tail adds one unclosed opener of each other kind.
  std::string escaped;
  for (int i = 0; i < 200000; ++i) {
    escaped += "&lt;";
  }
  EXPECT_EQ(markup(many), escaped + " `a *a _a ~a");
  // A star after a space can open but not close, so 50000 openers find no partner and the text
  // stays as it is. No time limit is set; a search that starts over at each opener would show only
  // as a slow test.
  std::string spans;
  for (int i = 0; i < 50000; ++i) {
    spans += "*a ";
  }
  EXPECT_EQ(markup(spans), spans);
}

// Search gets a link's label without its address, a mention by name, the emoji as a character and
// a bare ampersand, since nothing is escaped here.
TEST_F(SiteRender, MarkupGivesSearchTheWordsWithoutFormatting) {
  std::string plain;
  markup("*Release* for <@U1> at <https://x.example|the board> &amp; :wave:", &plain);
  EXPECT_EQ(plain, "Release for @Ada at the board & \U0001F44B");
}

TEST_F(SiteRender, RichTextAsSlackShowsIt) {
  struct Case {
    std::string blocks;
    std::string html;
  };
  // Wraps inline elements in one section of one rich_text block, so that the cases list only what
  // differs.
  auto section = [](const std::string& elements) {
    return R"j([{"type":"rich_text","elements":[{"type":"rich_text_section","elements":[)j" +
           elements + "]}]}]";
  };
  // An emoji whose name is unknown falls back to its code points, but 3c-73 is the ASCII text "<s"
  // and is refused, which leaves :bad:. List offsets count from zero, so offset 1 becomes
  // start="2", and the indent picks the class l0 or l1. Styles are dropped inside preformatted
  // text.
  const Case cases[] = {
      {section(
           R"j({"type":"text","text":"b","style":{"bold":true}},{"type":"text","text":"i","style":{"italic":true,"strike":true}},{"type":"text","text":"<c>","style":{"code":true}})j"),
       "<b>b</b><i><s>i</s></i><code>&lt;c&gt;</code>"},
      {section(
           R"j({"type":"link","url":"https://a.example/?q=1&r=2","text":"here"},{"type":"link","url":"javascript:alert(1)","text":"bad"},{"type":"link","url":"https://b.example"})j"),
       R"j(<a href="https://a.example/?q=1&amp;r=2">here</a>bad<a href="https://b.example">https://b.example</a>)j"},
      {section(
           R"j({"type":"user","user_id":"U1"},{"type":"channel","channel_id":"C1"},{"type":"channel","channel_id":"C5"},{"type":"channel","channel_id":"C2"},{"type":"usergroup","usergroup_id":"S1"},{"type":"broadcast","range":"here"})j"),
       R"j(<span class="mn">@Ada</span><span class="mn">#general</span><span class="mn">#five</span><span class="mn">#offsite (archived)</span><span class="mn">@core</span><span class="mn">@here</span>)j"},
      {section(
           R"j({"type":"emoji","name":"wave","skin_tone":2},{"type":"emoji","name":"unheard","unicode":"1f44b-1f3fc"},{"type":"emoji","name":"quill"},{"type":"emoji","name":"bad","unicode":"3c-73"},{"type":"date","timestamp":1700000000,"fallback":"Nov 14"})j"),
       "\U0001F44B\U0001F3FB\U0001F44B\U0001F3FC" + kQuill + ":bad:Nov 14"},
      {R"j([{"type":"rich_text","elements":[
          {"type":"rich_text_section","elements":[{"type":"text","text":"list:\n"}]},
          {"type":"rich_text_list","style":"ordered","indent":0,"elements":[
            {"type":"rich_text_section","elements":[{"type":"text","text":"one"}]}]},
          {"type":"rich_text_list","style":"bullet","indent":1,"elements":[
            {"type":"rich_text_section","elements":[{"type":"text","text":"sub"}]}]},
          {"type":"rich_text_list","style":"ordered","indent":0,"offset":1,"elements":[
            {"type":"rich_text_section","elements":[{"type":"text","text":"two"}]}]},
          {"type":"rich_text_quote","elements":[{"type":"text","text":"q"}]},
          {"type":"rich_text_preformatted","elements":[{"type":"text","text":"x <y>","style":{"bold":true}}]}]}])j",
       R"j(list:<ol class="l0"><li>one</li></ol><ul class="l1"><li>sub</li></ul><ol class="l0" start="2"><li>two</li></ol><blockquote>q</blockquote><pre>x &lt;y&gt;</pre>)j"},
      // Whatever is missing or of another kind is left out; the rest shows.
      {R"j([{"type":"section"},{"type":"rich_text","elements":[{"type":"rich_text_section","elements":[{"type":"text","text":7},{"type":"mystery","text":"m"},{"nothing":null}]},{"type":"rich_text_list","elements":"x"},null]}])j",
       R"j(m<ul class="l0"></ul>)j"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.blocks);
    // C5 and S1 are not in the archive, so their names can come only from this text. It is passed
    // to all cases and does not itself appear in the output.
    EXPECT_EQ(rich(c.blocks, "<#C5|five> <!subteam^S1|@core>"), c.html);
  }
}

TEST(SiteHtml, EscapesForEachPlace) {
  std::string s;
  // An ampersand is escaped even where it already begins an entity, so the function must be used
  // exactly once on a text.
  qm::site::appendEscaped(s, R"j(<a href="x" onclick='y'>&amp;</a>)j");
  EXPECT_EQ(s, "&lt;a href=&quot;x&quot; onclick=&#39;y&#39;&gt;&amp;amp;&lt;/a&gt;");

  // The functions append, so the string has to be emptied between checks.
  s.clear();
  // The slash is encoded too: the argument is one path segment, not a whole path. Dots stay, and é
  // becomes its two UTF-8 bytes.
  qm::site::appendPathEncoded(s, "dm-Bob Stone/..?#%:\"é-_.~");
  EXPECT_EQ(s, "dm-Bob%20Stone%2F..%3F%23%25%3A%22%C3%A9-_.~");

  s.clear();
  // With < written as an escape, the text cannot close the script element around it. The
  // separators U+2028 and U+2029 are real characters in the input and six-character escapes in the
  // expected raw string.
  qm::site::appendJsString(s, "</script><!-- \"q\" \\ \n\t\x01 & \u2028\u2029 é");
  EXPECT_EQ(s, R"j("\u003c/script\u003e\u003c!-- \"q\" \\ \n\t\u0001 \u0026 \u2028\u2029 é")j");
}

TEST(SiteHtml, LinksOnlyToTheWebAndMail) {
  struct Case {
    const char* url;
    bool safe;
  };
  // The scheme is compared without regard to case. An address without a scheme is refused, and so
  // is one with a space or a control byte in it, even behind an allowed scheme.
  const Case cases[] = {
      {"https://a.example/x", true},
      {"HTTP://A.EXAMPLE", true},
      {"mailto:a@b.example", true},
      {"javascript:alert(1)", false},
      {"JaVaScRiPt:alert(1)", false},
      {" https://a.example", false},
      {"https://a.example/a b", false},
      {"data:text/html,x", false},
      {"file:///etc/passwd", false},
      {"//a.example/x", false},
      {"vbscript:x", false},
      {"https://a\x01.example", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(qm::site::isSafeLink(c.url), c.safe);
  }
}

TEST(SiteEmoji, TableLooksUpShortNamesAliasesAndTones) {
  using qm::site::standardEmoji;
  EXPECT_EQ(standardEmoji("+1"), "\U0001F44D");
  EXPECT_EQ(standardEmoji("thumbsup"), "\U0001F44D");
  // Tones 2 to 6 select the modifiers U+1F3FB to U+1F3FF, so 6 gives the last; tone 1 means the
  // plain form.
  EXPECT_EQ(standardEmoji("thumbsup", 6), "\U0001F44D\U0001F3FF");
  EXPECT_EQ(standardEmoji("wave", 1), "\U0001F44B");
  EXPECT_EQ(standardEmoji("rocket", 4), "\U0001F680"); // no tones: the plain form
  EXPECT_EQ(standardEmoji("white_check_mark"), "\u2705");
  EXPECT_EQ(standardEmoji("flag-de"), "\U0001F1E9\U0001F1EA");
  EXPECT_EQ(standardEmoji("simple_smile"), "\U0001F642"); // Slack's name in 2015
  EXPECT_EQ(standardEmoji("no_such_emoji"), "");
  EXPECT_EQ(standardEmoji(""), "");
  // The lookup is a binary search: the generated table must be sorted, one row per name.
  for (std::size_t i = 1; i < qm::site::kEmojiTableSize; ++i) {
    // Strictly less: two equal names fail as well as a wrong order.
    ASSERT_LT(qm::site::kEmojiTable[i - 1].name, qm::site::kEmojiTable[i].name) << i;
  }
  // An empty or shortened table would pass the order check above, so its size is checked
  // separately.
  EXPECT_GT(qm::site::kEmojiTableSize, 1500u);

  std::string s;
  // Code points are hexadecimal in either case, joined by hyphens.
  EXPECT_TRUE(qm::site::appendUnicodeHex(s, "1F44B-1f3fc"));
  EXPECT_EQ(s, "\U0001F44B\U0001F3FC");
  // Refused are empty parts, text that is not hexadecimal, surrogates, values past U+10FFFF and
  // ASCII. The first part of "1f44b-" is valid, yet nothing of it may be left in the output.
  for (const char* bad : {"", "-", "1f44b-", "zz", "d800", "110000", "3c", "1234567"}) {
    SCOPED_TRACE(bad);
    std::string out;
    EXPECT_FALSE(qm::site::appendUnicodeHex(out, bad));
    EXPECT_EQ(out, "");
  }
}

} // namespace
