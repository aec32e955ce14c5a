/*
 * Checks how the files attached to a conversation are gathered, named and downloaded, without any
 * network. Small builders make file and message records, which go into a History as top-level
 * messages or thread replies. The naming and gathering tests compare plain return values. The
 * download tests share a fixture with a fresh folder and a client that cannot connect, then look
 * at the two result lists, files and failures, and at what is on disk.
 */
#include "conversations/attachments.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/files.hpp"

namespace fs = std::filesystem;
using qm::slack::FileView;
using qm::slack::HtmlAllowed;
using qm::slack::MessageRecord;

namespace {

// Without a url the record has nothing to download, which the download tests use for files that
// must be skipped.
FileView file(std::string id, std::string name, std::string url = "") {
  FileView f;
  f.id = std::move(id);
  f.name = std::move(name);
  f.urlPrivate = std::move(url);
  return f;
}

MessageRecord message(std::vector<FileView> files) {
  MessageRecord m;
  m.files = std::move(files);
  return m;
}

std::vector<std::string> ids(const std::vector<FileView>& files) {
  std::vector<std::string> out;
  for (const auto& f : files) {
    out.push_back(f.id);
  }
  return out;
}

// A folder of its own for each fixture object, removed with everything in it by the destructor,
// whether or not the test passed.
class TempDir {
public:
  TempDir() {
    // mkdtemp replaces the six X characters in place, so the pattern has to be a writable string
    // and not a literal.
    std::string pattern = (fs::temp_directory_path() / "qm-attach-XXXXXX").string();
    m_path = ::mkdtemp(pattern.data());
  }
  ~TempDir() { fs::remove_all(m_path); }
  const fs::path& path() const { return m_path; }

private:
  fs::path m_path;
};

} // namespace

// F1 occurs three times and F3 twice, yet each is returned once, in the order first met: messages
// first, then threads. The record with an empty id is left out although it has a URL.
TEST(CollectFiles, DistinctByIdTopLevelFirst) {
  qm::History history;
  FileView shared = file("F1", "top.txt");
  FileView sharedInThread = file("F1", "reply copy.txt");
  history.messages = {message({shared, file("", "no id", "https://files.slack.com/x")}),
                      message({file("F2", "b"), shared}), message({})};
  history.threads["1.0"] = {message({sharedInThread, file("F3", "c")})};
  history.threads["2.0"] = {message({file("F3", "c again"), file("F4", "d")})};
  history.threads["3.0"] = {};

  auto files = qm::collectFiles(history);
  EXPECT_EQ(ids(files), (std::vector<std::string>{"F1", "F2", "F3", "F4"}));
  EXPECT_EQ(files[0].name, "top.txt"); // the top-level record wins over the reply's
  EXPECT_EQ(files[2].name, "c");
}

TEST(RelativeFileName, IdAndSanitizedName) {
  EXPECT_EQ(qm::relativeFileName(file("F1", "report 2024.pdf")), "files/F1-report 2024.pdf");
  EXPECT_EQ(qm::relativeFileName(file("F2", "")), "files/F2-unnamed");
  // The leading dots are dropped and each '/' or ':' becomes '_', so the name cannot lead out of
  // the files folder.
  EXPECT_EQ(qm::relativeFileName(file("F3", "../a/b:c")), "files/F3-_a_b_c");
}

// Downloads that need no request: a client on a closed loopback port fails every real one.
class DownloadFilesOffline : public ::testing::Test {
protected:
  qm::Context ctx;
  qm::slack::Client client{"xoxp-test", "http://127.0.0.1:1/"};
  TempDir dir;
};

// Four files, four cases: the external one and the one without a URL appear in neither list, the
// non-empty F2 on disk is reported as downloaded without a request, and the empty F3 is tried
// again and fails.
TEST_F(DownloadFilesOffline, SkipsAndKeepsWhatIsThere) {
  FileView external = file("F1", "ext", "https://example.com/ext");
  external.isExternal = true;
  FileView present = file("F2", "present.txt", "http://127.0.0.1:1/f2");
  FileView downloadUrlWins = file("F3", "empty.txt", "http://127.0.0.1:1/ignored");
  downloadUrlWins.urlPrivateDownload = "http://127.0.0.1:1/f3";
  qm::History history;
  history.messages = {message({external, file("F0", "no url"), present, downloadUrlWins})};

  ASSERT_TRUE(qm::makeDirs(dir.path() / "files"));
  ASSERT_TRUE(qm::writeFileAtomic(dir.path() / "files/F2-present.txt", "x"));
  ASSERT_TRUE(qm::writeFileAtomic(dir.path() / "files/F3-empty.txt", "")); // size 0: again

  auto out = qm::downloadFiles(ctx, client, dir.path(), history);
  EXPECT_EQ(out.files, (qm::DownloadedFiles{{"F2", "files/F2-present.txt"}}));
  ASSERT_EQ(out.failures.size(), 1u);
  // rfind with position 0 tests for a prefix. The rest of the text is the connection error, which
  // is not pinned down here.
  EXPECT_EQ(out.failures[0].rfind("empty.txt (F3): ", 0), 0u) << out.failures[0];
  // The failed download leaves the old empty file (never a partial one) and no temporary.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.path() / "files")) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no fixed order, so the names are sorted before comparing.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"F2-present.txt", "F3-empty.txt"}));
}

// The files folder is made only once there is something to fetch, so a conversation with nothing
// but skipped files leaves no empty folder behind.
TEST_F(DownloadFilesOffline, NothingToDownloadCreatesNoFilesFolder) {
  FileView external = file("F1", "ext", "https://example.com/ext");
  external.isExternal = true;
  qm::History history;
  history.messages = {message({external, file("F2", "no url")}), message({})};

  auto out = qm::downloadFiles(ctx, client, dir.path(), history);
  EXPECT_TRUE(out.files.empty());
  EXPECT_TRUE(out.failures.empty());
  EXPECT_FALSE(fs::exists(dir.path() / "files"));
}

// The id becomes part of a path, so one that is ".." or holds a '/' is refused. This happens
// before the files folder is made, hence the last check.
TEST_F(DownloadFilesOffline, UnsafeIdFailsWithoutRequest) {
  qm::History history;
  history.messages = {message(
      {file("..", "up", "http://127.0.0.1:1/a"), file("a/b", "slash", "http://127.0.0.1:1/b")})};

  auto out = qm::downloadFiles(ctx, client, dir.path(), history);
  EXPECT_TRUE(out.files.empty());
  EXPECT_EQ(out.failures,
            (std::vector<std::string>{
                "up (..): unsafe file id \"..\": it cannot be used as a name on disk",
                "slash (a/b): unsafe file id \"a/b\": it cannot be used as a name on disk"}));
  EXPECT_FALSE(fs::exists(dir.path() / "files"));
}

TEST_F(DownloadFilesOffline, FilesFolderNotCreatableFailsEachFile) {
  // A regular file stands where the conversation folder should be, so making "files" below it must
  // fail. Each file then gets its own failure, top-level messages before replies, and these
  // messages carry the name without the id.
  fs::path folder = dir.path() / "conv";
  ASSERT_TRUE(qm::writeFileAtomic(folder, "not a folder"));
  qm::History history;
  history.messages = {message({file("F1", "a.txt", "http://127.0.0.1:1/a")})};
  history.threads["1.0"] = {message({file("F2", "b.txt", "http://127.0.0.1:1/b")})};

  auto out = qm::downloadFiles(ctx, client, folder, history);
  EXPECT_TRUE(out.files.empty());
  ASSERT_EQ(out.failures.size(), 2u);
  EXPECT_EQ(out.failures[0].rfind("a.txt: mkdir ", 0), 0u) << out.failures[0];
  EXPECT_EQ(out.failures[1].rfind("b.txt: mkdir ", 0), 0u) << out.failures[1];
}
