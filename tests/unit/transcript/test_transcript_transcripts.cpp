/*
 * Compares the writers of messages.txt and messages.html with the reference writers in qm::oracle.
 * A seeded generator draws histories, the reference files are written from them, and the same
 * histories then go through the joint writer and, in one test, through each single writer. Two
 * further tests check which files are left when one cannot be replaced, and in what order user
 * names are looked up. The random rounds share one folder and one set of names, so later files
 * replace earlier ones.
 */
#include <random>

#include "core/files.hpp"
#include "fake_slack/fake_slack.hpp"
#include "transcript/html.hpp"
#include "transcript/transcripts.hpp"
#include "unit/transcript/transcript_fixture.hpp"
#include "unit/transcript/transcript_oracle.hpp"

using qm::testing::file;
using qm::testing::message;

namespace {

// A history drawn at random: authors of every kind, texts with mark-up, entities, HTML and
// line ends, files downloaded or not, threads with and without replies, timestamps shared,
// unreadable or far off.
class RandomHistory {
public:
  // One generator feeds all draws, so a history depends on the seed and on the draws before it.
  // Adding or moving a draw changes the histories that follow.
  explicit RandomHistory(unsigned seed) : m_random(seed) {}

  qm::History make(std::size_t messages) {
    qm::History h;
    for (std::size_t i = 0; i < messages; ++i) {
      auto m = randomMessage();
      // A message is a parent when its threadTs equals its own ts. If the drawn ts is empty,
      // threadTs is empty too, and the reference then shows no replies even though the map may
      // hold some.
      if (chance(20)) {
        m.threadTs = m.ts;
        std::vector<qm::slack::MessageRecord> replies;
        for (std::size_t n = below(4); n > 0; --n) {
          replies.push_back(randomMessage());
        }
        // One parent in ten gets no entry in the map, which differs from an entry with no replies,
        // as below(4) can also give 0. Parents may share a ts; the later entry then replaces the
        // earlier one, and both parents show its replies.
        if (!chance(10)) {
          h.threads[m.ts] = std::move(replies);
        }
      } else if (chance(5)) {
        // No drawn ts has this value, so the message counts as a reply shown in the channel and
        // not as a parent.
        m.threadTs = "1.000000";
      }
      h.messages.push_back(std::move(m));
    }
    return h;
  }

  // F4 and the empty id are left out, so their files count as not downloaded. The paths hold a
  // backslash, "&" and quotes: in the page the first link must read "files/F1-a&amp;b.txt".
  qm::FileLinks downloaded() const {
    return {{"F1", "files\\F1-a&b.txt"}, {"F2", "files/F2-\"q\".pdf"}, {"F3", "files/F3"}};
  }

private:
  // Gives 0 to n - 1. n must be at least 1, since 0 - 1 would wrap round to the largest size.
  std::size_t below(std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(m_random);
  }
  // With 20, the draws 0 to 19 out of 0 to 99 count as a hit.
  bool chance(int percent) { return below(100) < static_cast<std::size_t>(percent); }
  template <std::size_t N> std::string pick(const std::string (&from)[N]) { return from[below(N)]; }

  qm::slack::MessageRecord randomMessage() {
    const std::string stamps[] = {
        "1709647629.000100", "1709647629.000200", "1709647689.1", "1709664000.000500", "", "soon",
        "-86400.5",          "253402300800"};
    const std::string users[] = {"U1", "W2", "U3", "U404", "", "", ""};
    const std::string pieces[] = {
        "<@U1>",      "<@W2|bo>", "<@U3>",     "<#C1|dev>", "<#G1>", "<https://x.io/a?b=1&c=2|x>",
        "<http://y>", "<!here>",  "&lt;b&gt;", "&amp;lt;",  "&",     "<script>",
        "\"",         "'",        "\n",        "\r\n",      "line",  " ",
        "café",       "↳",        "\xff",      "<@U"};
    const std::string names[] = {"a.png", "", "notes & <x>.txt", "two\nlines", "'q'"};
    const std::string ids[] = {"F1", "F2", "F3", "F4", ""};

    auto m = message(stamps[below(std::size(stamps))], pick(users), "");
    // The other two author fields are filled only without a user, each half the time, so about a
    // quarter of these messages have no author at all.
    if (m.user.empty()) {
      m.username = chance(50) ? "hook<&>" : "";
      m.botId = chance(50) ? "B7" : "";
    }
    for (std::size_t n = below(8); n > 0; --n) {
      m.text += pick(pieces);
    }
    // Files are rare: 70 in 100 messages skip the draw, and a quarter of the other 30 draw 0, so
    // about 77 in 100 have none.
    for (std::size_t n = chance(70) ? 0 : below(4); n > 0; --n) {
      m.files.push_back(file(pick(ids), pick(names)));
    }
    return m;
  }

  std::mt19937 m_random;
};

class WriteTranscripts : public qm::testing::TranscriptTest {};

// Both files, written from one walk, and each written alone, are the files the earlier
// writers made, byte for byte, in a zone with a half-hour offset.
TEST_F(WriteTranscripts, AgreeWithTheEarlierWritersOnRandomHistories) {
  useZone("Asia/Kolkata");
  // The name holds characters that HTML must escape and a line break, so the heading is tested
  // along with the messages.
  const qm::convInfo conv{"C1", "private-channel", "dev & \"co's\" <team>\n2"};
  RandomHistory random(7);
  auto files = random.downloaded();
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    // Sizes run from 0 to 195 messages; the first round covers the empty history.
    auto history = random.make(static_cast<std::size_t>(round) * 5);
    ASSERT_TRUE(qm::oracle::writeText(names, dir() / "want.txt", history, conv));
    ASSERT_TRUE(qm::oracle::writeHTML(names, dir() / "want.html", history, conv, files));
    auto wantText = qmtest::readFile(dir() / "want.txt");
    auto wantHtml = qmtest::readFile(dir() / "want.html");

    ASSERT_TRUE(qm::testing::writeTranscripts(dir(), names, history, conv, files));
    EXPECT_EQ(qmtest::readFile(dir() / "messages.txt"), wantText);
    EXPECT_EQ(qmtest::readFile(dir() / "messages.html"), wantHtml);

    // The single writers must give the same bytes as the joint one, so they are held against the
    // same two reference texts.
    ASSERT_TRUE(qm::testing::writeText(dir() / "alone.txt", names, history, conv));
    ASSERT_TRUE(qm::testing::writeHTML(dir() / "alone.html", names, history, conv, files));
    EXPECT_EQ(qmtest::readFile(dir() / "alone.txt"), wantText);
    EXPECT_EQ(qmtest::readFile(dir() / "alone.html"), wantHtml);
  }
}

// Files larger than the writer's buffer go out in several writes and still come out whole.
TEST_F(WriteTranscripts, LargeHistoryIsWrittenWhole) {
  RandomHistory random(11);
  auto history = random.make(20000);
  auto files = random.downloaded();
  const auto conv = qm::testing::sampleConversation();
  ASSERT_TRUE(qm::oracle::writeText(names, dir() / "want.txt", history, conv));
  ASSERT_TRUE(qm::oracle::writeHTML(names, dir() / "want.html", history, conv, files));
  ASSERT_TRUE(qm::testing::writeTranscripts(dir(), names, history, conv, files));
  auto text = qmtest::readFile(dir() / "messages.txt");
  // Guards the test's own premise: if the generator came to make shorter texts, this would fail
  // instead of letting a small file pass as a large one.
  EXPECT_GT(text.size(), 1u << 20);
  // Compared inside EXPECT_TRUE, so that a mismatch does not print files of this size.
  EXPECT_TRUE(text == qmtest::readFile(dir() / "want.txt"));
  EXPECT_TRUE(qmtest::readFile(dir() / "messages.html") == qmtest::readFile(dir() / "want.html"));
}

// messages.txt goes first: when it cannot replace what stands in its place, messages.html is
// not written; when messages.html cannot, messages.txt is written all the same.
TEST_F(WriteTranscripts, TextFirstWhenAFileCannotBeReplaced) {
  struct Case {
    const char* blocked;
    const char* written;
  } cases[] = {
      {"messages.txt", nullptr},
      {"messages.html", "messages.txt"},
  };
  auto history = qm::testing::sampleHistory();
  const auto conv = qm::testing::sampleConversation();
  // Only the text reference is needed, because messages.html is not written in either case.
  ASSERT_TRUE(qm::oracle::writeText(names, dir() / "want.txt", history, conv));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.blocked);
    // Each case has its own folder, so that the count of entries below sees nothing from the
    // other.
    auto folder = dir() / (std::string(c.blocked) + ".d");
    // A directory stands where the file should go, and a file cannot replace it. The inner "full"
    // keeps it from being empty, so it cannot be cleared away as an empty directory either.
    std::filesystem::create_directories(folder / c.blocked / "full");
    auto result = qm::testing::writeTranscripts(folder, names, history, conv, {});
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().message().find(c.blocked), std::string::npos)
        << result.error().message();
    std::size_t entries = 0;
    // The walk does not go into subfolders, so "full" is not counted. A temporary file left by the
    // failed write would show up as an extra entry.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      ++entries;
      EXPECT_TRUE(entry.path().filename() == c.blocked ||
                  (c.written != nullptr && entry.path().filename() == c.written))
          << entry.path();
    }
    // The blocking directory is itself one entry; the file that was written makes two.
    EXPECT_EQ(entries, c.written != nullptr ? 2u : 1u);
    if (c.written != nullptr) {
      EXPECT_EQ(qmtest::readFile(folder / c.written), qmtest::readFile(dir() / "want.txt"));
    }
  }
}

// Names are asked for in the order and number the earlier writers asked for them (the cache
// asks the service once per id): per entry the author, then the mentions left to right; both
// files show them.
TEST(WriteTranscriptsLookups, AskForNamesAsTheEarlierWritersDid) {
  qm::History history;
  // U4 is known beforehand under a name that is itself mark-up. It comes out as "@<@U5>", because
  // replaced text is not searched again for mentions.
  auto parent = message("1709647629.000100", "U2", "hi <@U3> and <@U9>, <@U4|x> <@U2>");
  parent.threadTs = parent.ts;
  history.threads[parent.ts] = {message("1709647630.000100", "U5", "<@U1> <@U3>")};
  // "&lt;@U2&gt;" is no mention while names are looked up, as entities are decoded later. The
  // mention inside the channel label is one: U6 is asked for, and the label becomes "@U6".
  history.messages = {message("1709647628.000100", "", "<@U1>"), parent,
                      message("1709647631.000100", "U1", "&lt;@U2&gt; <#C1|<@U6>>")};
  const qm::convInfo conv{"C1", "private-channel", "dev"};
  qmtest::TempDir dir;

  qm::testing::FixtureNames earlier;
  earlier.known = {{"U4", "<@U5>"}};
  ASSERT_TRUE(qm::oracle::writeText(earlier, dir.path() / "want.txt", history, conv));
  ASSERT_TRUE(qm::oracle::writeHTML(earlier, dir.path() / "want.html", history, conv, {}));
  // A second object with the same start, so that its list of asked ids is not shortened by names
  // the reference run already stored.
  qm::testing::FixtureNames now;
  now.known = {{"U4", "<@U5>"}};
  ASSERT_TRUE(qm::testing::writeTranscripts(dir.path(), now, history, conv, {}));

  // U1 comes from the first text, U2 is the parent's author, U3 and U9 are its mentions, U5 is the
  // reply's author and U6 stands in the last label. U4 is missing because it was known, and
  // repeats are not listed. The HTML pass adds nothing, as the text pass has already stored the
  // names.
  EXPECT_EQ(earlier.asked, (std::vector<std::string>{"U1", "U2", "U3", "U9", "U5", "U6"}));
  EXPECT_EQ(now.asked, earlier.asked);
  EXPECT_EQ(qmtest::readFile(dir.path() / "messages.txt"),
            qmtest::readFile(dir.path() / "want.txt"));
  EXPECT_EQ(qmtest::readFile(dir.path() / "messages.html"),
            qmtest::readFile(dir.path() / "want.html"));
}

} // namespace
