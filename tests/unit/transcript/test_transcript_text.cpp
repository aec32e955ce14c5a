/*
 * Checks the steps that turn stored messages into a plain-text transcript: decoding the mark-up in
 * a text, reading the seconds of a timestamp, laying out one message and writing a whole
 * conversation. Tables pair an input with the exact text it must give. The two tests at the end
 * instead compare results with the reference code in qm::oracle, on generated texts and on odd
 * timestamps. Tests that need names, a time zone or a folder take them from the shared fixture,
 * which starts in UTC, so a test must call useZone() before it renders in another zone.
 */
#include "transcript/text.hpp"

#include <limits>
#include <random>

#include "core/files.hpp"
#include "core/timefmt.hpp"
#include "unit/transcript/transcript_fixture.hpp"
#include "unit/transcript/transcript_oracle.hpp"

using qm::testing::file;
using qm::testing::message;

namespace {

class DecodeText : public qm::testing::TranscriptTest {};

// The result must be as if user mentions were replaced first, then channels, links, "<!...>" words
// and last the entities, each pass working on the output of the one before. So "<@U3>" becomes "@"
// and the stored name, which holds "&amp;", and the entity pass then makes that "&". A label is
// kept as it stands behind the added sign, which is why "@channel" gives "@@channel".
TEST_F(DecodeText, ReplacesMarkupInPassOrder) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"<@U1>", "@Ada"},
      {"<@W2|bo>", "@Bo"},
      {"<@U9>", "@U9"}, // the lookup fails: the id stands in
      {"<@u1> <@X1> <@U1", "<@u1> <@X1> <@U1"},
      {"hi <@U1> and <@W2|x>, see <#C1|dev>!", "hi @Ada and @Bo, see #dev!"},
      {"<#C1>", "#C1"},
      {"<#G7|>", "#G7"},
      {"<#C1|dev>", "#dev"},
      {"<#c1|dev>", "<#c1|dev>"},
      {"<https://x.io>", "https://x.io"},
      {"<https://x.io|https://x.io>", "https://x.io"},
      {"<http://x.io/a?b=1|the site>", "the site (http://x.io/a?b=1)"},
      {"<https://a|b|c>", "b|c (https://a)"},
      {"<HTTPS://x.io> <mailto:a@b.c|a@b.c>", "<HTTPS://x.io> <mailto:a@b.c|a@b.c>"},
      {"<!here>", "@here"},
      {"<!channel|@channel>", "@@channel"},
      {"<!Here> <!subteam^S1|@team> <!date^1|x>", "<!Here> <!subteam^S1|@team> <!date^1|x>"},
      {"&lt;b&gt; &amp; &quot;", "<b> & &quot;"},
      {"&amp;lt;", "&lt;"},
      // Entities are decoded after the mention passes, so they never make mark-up.
      {"&lt;@U1&gt;", "<@U1>"},
      // Later passes see what earlier ones produced.
      {"<@U3>", "@Tom & Jerry"},
      // A stray byte that is not UTF-8 still counts as a label character.
      {"<#C1|a\xff>", "#a\xff"},
      {"café <@U1> ↳", "café @Ada ↳"},
      {"", ""},
  };
  for (const auto& c : cases) {
    // Adds the input to a failure's message, since the rows share one EXPECT line.
    SCOPED_TRACE(c.in);
    EXPECT_EQ(qm::decodeText(names, c.in), c.want);
  }
}

// The text is cut at the first point, so "1.2.3" reads as 1, and the part before it must be a
// number to its end: "12a", " 12" and an empty part give nullopt. The lowest 64-bit value still
// fits; one above the highest gives nullopt, not a clipped number.
TEST(SlackTime, ReadsTheWholeSecondsBeforeThePoint) {
  struct Case {
    const char* ts;
    std::optional<std::int64_t> want;
  } cases[] = {
      {"1709647629.000100", 1709647629},
      {"1709647629", 1709647629},
      {"1709647629.999999", 1709647629},
      {"1.2.3", 1},
      {"-5.5", -5},
      {"+5", 5},
      {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
      {"9223372036854775808", std::nullopt},
      {"", std::nullopt},
      {".5", std::nullopt},
      {"+.5", std::nullopt},
      {"12a.0", std::nullopt},
      {" 12", std::nullopt},
      {"0x10", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ts);
    EXPECT_EQ(qm::slackTime(c.ts), c.want);
  }
}

class RenderMessage : public qm::testing::TranscriptTest {};

TEST_F(RenderMessage, AuthorBodyFilesAndContinuationLines) {
  // Text and time stay the same, so these rows differ only in the author. The first filled one of
  // user, username and bot id wins.
  auto withAuthor = [](std::string user, std::string username, std::string botId) {
    auto m = message("1709647629.000100", std::move(user), "hi");
    m.username = std::move(username);
    m.botId = std::move(botId);
    return m;
  };
  // A space goes before a file mark only when the body already holds something, so a message with
  // files alone has no double space after the colon.
  auto withFiles = [](std::string text, std::vector<qm::slack::FileView> files) {
    auto m = message("1709647629.000100", "U1", std::move(text));
    m.files = std::move(files);
    return m;
  };
  // A line break in the body is followed by the prefix and four more spaces, so under a reply
  // "two" starts with "    ↳ " and then "    ". A "\r" is kept, and an empty line is indented too.
  struct Case {
    const char* name;
    std::string_view prefix;
    qm::slack::MessageRecord m;
    const char* want;
  } cases[] = {
      {"user wins", "", withAuthor("U1", "hook", "B1"), "[2024-03-05 14:07] Ada: hi"},
      {"username over bot", "", withAuthor("", "hook", "B1"), "[2024-03-05 14:07] hook: hi"},
      {"bot", "", withAuthor("", "", "B1"), "[2024-03-05 14:07] bot:B1: hi"},
      {"nobody", "", withAuthor("", "", ""), "[2024-03-05 14:07] (unknown): hi"},
      {"unknown user", "", withAuthor("U404", "", ""), "[2024-03-05 14:07] U404: hi"},
      {"no text no files", "", message("1709647629.1", "U1", ""), "[2024-03-05 14:07] Ada: "},
      {"unreadable ts", "", message("soon", "U1", "x"), "[0001-01-01 00:00] Ada: x"},
      {"files without text", "", withFiles("", {file("F1", "a.png"), file("F2", "b.pdf")}),
       "[2024-03-05 14:07] Ada: (file: a.png) (file: b.pdf)"},
      {"files after text", "", withFiles("see", {file("F1", "a.png"), file("F2", "")}),
       "[2024-03-05 14:07] Ada: see (file: a.png) (file: )"},
      {"top-level lines", "", message("1709647629.1", "U1", "one\ntwo\r\n\nfour"),
       "[2024-03-05 14:07] Ada: one\n    two\r\n    \n    four"},
      {"reply lines", qm::kReplyPrefix, message("1709647629.1", "U1", "one\ntwo"),
       "    ↳ [2024-03-05 14:07] Ada: one\n    ↳     two"},
      {"file mark after a last line", "", withFiles("a\nb", {file("F1", "c")}),
       "[2024-03-05 14:07] Ada: a\n    b (file: c)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(qm::renderMessage(names, c.prefix, c.m), c.want);
  }
}

TEST_F(RenderMessage, ShowsLocalTimeWithAHalfHourOffset) {
  useZone("Asia/Kolkata");
  // These seconds are 18:40 in UTC; 5:30 hours more make 00:10, so the date has to move on as
  // well.
  EXPECT_EQ(qm::renderMessage(names, "", message("1709664000.000500", "U1", "late")),
            "[2024-03-06 00:10] Ada: late");
  // An unreadable timestamp has no instant to shift, so it shows the same text as in UTC and not
  // 05:30.
  EXPECT_EQ(qm::renderMessage(names, "", message("x", "U1", "zero")),
            "[0001-01-01 00:00] Ada: zero");
}

class WriteText : public qm::testing::TranscriptTest {};

// The reply that was also sent to the channel shows twice: under its parent with the reply prefix,
// and as an entry of its own. Replies stored under that reply's ts, or under a ts no message has,
// must stay out. Nothing is escaped for HTML here; the final "&lt;" is what "&amp;lt;" decodes to.
TEST_F(WriteText, WritesTheWholeTranscriptInEachZone) {
  struct Case {
    const char* zone;
    const char* want;
  } cases[] = {
      {"UTC", "private-channel: dev & \"co's\" <team> (C1)\n"
              "\n"
              "[2024-03-05 14:07] Ada: Hello @Bo & #dev\n"
              "    ↳ [2024-03-05 14:08] Bo: Sure,\n"
              "    ↳     line two\n"
              "    ↳ [2024-03-05 14:09] deploybot: (file: log.txt)\n"
              "[2024-03-05 14:08] Bo: Sure,\n"
              "    line two\n"
              "[2024-03-05 15:07] bot:B7: build #1 (https://ci.example/1) done\n"
              "    second line (file: report.pdf) (file: ) (file: notes & <x>.txt) (file: )\n"
              "[0001-01-01 00:00] (unknown): \n"
              "[2024-03-05 18:40] U404: <script>alert(\"x\")</script> 'q' &lt;\n"},
      {"Asia/Kolkata",
       "private-channel: dev & \"co's\" <team> (C1)\n"
       "\n"
       "[2024-03-05 19:37] Ada: Hello @Bo & #dev\n"
       "    ↳ [2024-03-05 19:38] Bo: Sure,\n"
       "    ↳     line two\n"
       "    ↳ [2024-03-05 19:39] deploybot: (file: log.txt)\n"
       "[2024-03-05 19:38] Bo: Sure,\n"
       "    line two\n"
       "[2024-03-05 20:37] bot:B7: build #1 (https://ci.example/1) done\n"
       "    second line (file: report.pdf) (file: ) (file: notes & <x>.txt) (file: )\n"
       "[0001-01-01 00:00] (unknown): \n"
       "[2024-03-06 00:10] U404: <script>alert(\"x\")</script> 'q' &lt;\n"},
  };
  auto history = qm::testing::sampleHistory();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.zone);
    // The zone must be set before the write, because times become local while the text is made.
    // Both rounds use the same path, so the second also has to replace the first one's file.
    useZone(c.zone);
    auto path = dir() / "messages.txt";
    ASSERT_TRUE(qm::testing::writeText(path, names, history, qm::testing::sampleConversation()));
    EXPECT_EQ(qmtest::readFile(path), c.want);
  }
}

TEST_F(WriteText, EmptyConversationIsTheHeaderAlone) {
  auto path = dir() / "messages.txt";
  ASSERT_TRUE(qm::testing::writeText(path, names, {}, {"D1", "dm", "Night Owl"}));
  EXPECT_EQ(qmtest::readFile(path), "dm: Night Owl (D1)\n\n");
  // 4 bytes for "dm: ", 9 for the name, 5 for " (D1)" and 2 line ends make 20.
  EXPECT_EQ(qm::fileSize(path), 20u);
}

// The parent folder does not exist. The write must fail with an error that names the path, and
// must not create the folder in order to succeed.
TEST_F(WriteText, UnwritableFileIsAnErrorAndLeavesNothing) {
  auto path = dir() / "missing" / "messages.txt";
  auto result = qm::testing::writeText(path, names, qm::testing::sampleHistory(),
                                       qm::testing::sampleConversation());
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().message().find("missing"), std::string::npos)
      << result.error().message();
  EXPECT_FALSE(std::filesystem::exists(dir() / "missing"));
}

} // namespace

namespace {

// Texts put together from pieces of mark-up, whole and broken, entities, names whose text is
// itself mark-up, stray bytes and line ends, decoded as the regular expressions did it.
TEST_F(DecodeText, AgreesWithTheRegularExpressionsOnRandomTexts) {
  // These names bring in mark-up that exists only after the user pass. "<@U4>" becomes "@<#C1|x>"
  // and then "@#x" in the channel pass, while the "<@U1>" from U8 stays, because a pass does not
  // search its own output. Others need the next piece: "<@UB>" and "amp;" give "@&amp;" and then
  // "@&".
  qmtest::writeFile(dir() / "names.json",
                    R"({"U4": "<#C1|x>", "U5": "<https://a|<@U1>>", "W6": "&lt;&amp;",)"
                    R"( "U7": "<!here>", "U8": "<@U1>", "UA": "<#G1", "UB": "&", "UC": "lt;"})");
  // Adds to the names from SetUp, so U1, W2 and U3 keep theirs.
  names.load(dir() / "names.json");
  // Several pieces mean something only beside a neighbour, such as "&l" and "t;". The NUL piece is
  // built by count, because a "\0" literal would convert to an empty string.
  const std::string pieces[] = {
      "<@U1>",
      "<@W2|x>",
      "<@U3>",
      "<@U4>",
      "<@U5|>",
      "<@U7>",
      "<@U8>",
      "<@UA>",
      "<@UB>",
      "<@UC>",
      "<@W6|<@U1>",
      "<@U",
      "<@",
      "<@u1>",
      "<#C1|general>",
      "<#G1>",
      "<#C1|",
      "<#C",
      "<#",
      "<http://a|b>",
      "<https://x>",
      "<https://x|https://x>",
      "<http",
      "<https:/",
      "http://",
      "://",
      "<http://|x>",
      "<!here>",
      "<!subteam^S1|@t>",
      "<!",
      "<!a_b|>",
      "<!Here>",
      "&lt;",
      "&amp;lt;",
      "&gt;",
      "&amp;",
      "&l",
      "t;",
      "amp;",
      "&",
      "<",
      ">",
      "|",
      "@",
      "#",
      "!",
      "U1",
      "C1",
      "W",
      "G",
      "s",
      " ",
      "\n",
      "x",
      "é",
      "😀",
      "\xff",
      "\x80",
      std::string(1, '\0'),
      "A",
      "a",
      "_",
      "|>",
  };
  // Besides whole pieces, single bytes of the mark-up's alphabet, which break it up anywhere.
  const std::string_view bytes = "<>@#!|&;:/.htpsUWCG01Aa_lgm \n\xff";
  // A fixed seed repeats the same texts on each run with the same standard library, so a failure
  // can be reproduced.
  std::mt19937 random(20261216);
  std::uniform_int_distribution<std::size_t> count(0, 12);
  std::uniform_int_distribution<std::size_t> length(0, 40);
  // Both bounds of the distribution are inclusive, hence the size less one.
  std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
  std::uniform_int_distribution<std::size_t> pickByte(0, bytes.size() - 1);
  // One decoder serves all 40000 texts, so anything it wrongly carried from one text into the next
  // would show as a mismatch.
  qm::TextDecoder decoder;
  for (int i = 0; i < 40000; ++i) {
    std::string text;
    // Even rounds join up to 12 pieces, odd ones up to 40 single bytes; a draw of 0 gives the
    // empty text.
    if (i % 2 == 0) {
      for (std::size_t n = count(random); n > 0; --n) {
        text += pieces[pick(random)];
      }
    } else {
      for (std::size_t n = length(random); n > 0; --n) {
        text += bytes[pickByte(random)];
      }
    }
    // An id without a name is stored under itself by whichever decoder asks first, so the order of
    // the three calls does not change the result.
    auto want = qm::oracle::decodeText(names, text);
    ASSERT_EQ(decoder.decode(names, text), want) << "text: " << text;
    ASSERT_EQ(qm::decodeText(names, text), want) << "text: " << text;
  }
}

// The reference takes off one sign and puts back only a "-". So "+-5" leaves "-5" and reads as -5,
// while "++5" leaves "+5", which from_chars refuses, and "--5" stays "--5" and fails too.
TEST(SlackTime, AgreesWithTheEarlierReading) {
  for (const char* ts : {"+-5", "--5", "-+5", "++5", "+", "-", "+0", "-0.1", "007.5",
                         "9223372036854775807.9", "-9223372036854775809", "1e3", "12 "}) {
    SCOPED_TRACE(ts);
    EXPECT_EQ(qm::slackTime(ts), qm::oracle::slackTime(ts));
  }
}

} // namespace
