/*
 * Checks the path helpers and the scan that collects file references from an unpacked export
 * folder. Each scan test builds a small tree below a fresh temporary folder, runs scanExport on it
 * and compares the references, the number of files scanned, and in one case the printed text. The
 * JSON is assembled by small string helpers, so a test states only the ids, names and URLs it
 * cares about.
 */
#include "workspace/admin_files.hpp"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

// Cleaning works on the text alone: in "a//b/./c/.." the empty and "." parts go and ".." takes
// back "c", leaving "a/b". A ".." with nothing to take back stays in a relative path but vanishes
// at the root.
TEST(CleanPath, Cases) {
  struct Case {
    std::string in;
    std::string want;
  } cases[] = {
      {"export/", "export"},
      {"./export", "export"},
      {"a//b/./c/..", "a/b"},
      {"/..", "/"},
      {"", "."},
      {"../a", "../a"},
      {"a/../..", ".."},
      {"/x/y/", "/x/y"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(qm::cleanPath(c.in), c.want);
  }
  EXPECT_EQ(qm::joinPath("./export/", "__files"), "export/__files");
}

namespace {

// The values go into the JSON unescaped, so they must hold no quotes or backslashes.
std::string fileRef(const std::string& id, const std::string& name, const std::string& url) {
  return R"({"id":")" + id + R"(","name":")" + name + R"(","url_private":")" + url + R"("})";
}

// A day file with one message per group of references.
std::string dayFile(const std::vector<std::string>& refs) {
  std::string out = R"([{"type":"message","text":"no files"},{"files":[)";
  for (std::size_t i = 0; i < refs.size(); ++i) {
    out += (i ? "," : "") + refs[i];
  }
  return out + "]}]";
}

class ScanExport : public ::testing::Test {
protected:
  void SetUp() override {
    // mkdtemp writes the final name into this buffer, so it must be a writable array and not a
    // string literal.
    char tmpl[] = "/tmp/qm-scan-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    m_dir = tmpl;
    m_root = (m_dir / "export").string();
  }
  void TearDown() override {
    if (!HasFailure()) {
      fs::remove_all(m_dir);
    } else {
      std::cerr << "test data left in " << m_dir << "\n";
    }
  }
  // The path must be relative, because an absolute one would replace m_root when joined. The
  // temporary stream closes at the end of its statement, so the content is on disk before a scan
  // starts.
  void put(const fs::path& rel, const std::string& content) {
    fs::path p = m_root / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p) << content;
  }

  qm::Context m_ctx;
  fs::path m_dir;
  std::string m_root;
};

} // namespace

TEST_F(ScanExport, WalksFoldersInByteOrderAndKeepsTheFirstReference) {
  // The top level holds the export's own lists: never read.
  put("users.json", dayFile({fileRef("F0", "top", "https://files.slack.com/0")}));
  // "general" and its content come before "general-2" although '-' sorts before '/'.
  put("general/2020-01-02.json",
      dayFile({fileRef("F1", "second", ""), fileRef("F2", "b.txt", "https://files.slack.com/2")}));
  // Written after 2020-01-02.json, yet its "first" must win for F1, so names decide and not the
  // order of creation.
  put("general/2020-01-01.json", dayFile({fileRef("F1", "first", "")}));
  put("general-2/2020-01-01.json", dayFile({fileRef("F1", "third", "https://files.slack.com/1")}));
  put("Random/2020-01-01.json", dayFile({fileRef("F3", "capital first", "")}));
  put("random/2020-01-01.json", dayFile({fileRef("F3", "later", "")}));
  put("a/b/deep.json", dayFile({fileRef("F4", "deep", ""), fileRef("", "no id", "u")}));
  // F5 is not expected below: the extension must be ".json" in small letters.
  put("general/UPPER.JSON", dayFile({fileRef("F5", "upper", "")}));
  put("general/notes.txt", dayFile({fileRef("F6", "txt", "")}));
  // Valid JSON that is no array adds no reference and no count, and like the broken file after it
  // prints nothing.
  put("general/object.json", R"({"files":[{"id":"F7"}]})");
  put("general/broken.json", "[{");
  put("outside/2020.json", dayFile({fileRef("F8", "via link", "")}));
  fs::create_directory_symlink(fs::path(m_root) / "outside", fs::path(m_root) / "general" / "link");
  fs::create_symlink(fs::path(m_root) / "missing", fs::path(m_root) / "general" / "dangling.json");

  testing::internal::CaptureStdout();
  auto scan = qm::scanExport(m_ctx, m_root);
  // Ends the capture before any assertion can leave the test, or stdout would stay redirected.
  std::string out = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(scan) << scan.error().message();

  std::vector<std::string> got;
  for (const auto& [id, ref] : scan->refs) {
    got.push_back(id + "=" + ref.name);
  }
  EXPECT_EQ(got, (std::vector<std::string>{"F1=first", "F2=b.txt", "F3=capital first", "F4=deep",
                                           "F8=via link"}));
  EXPECT_EQ(scan->refs.at("F2").urlPrivate, "https://files.slack.com/2");
  // general/2020-01-0{1,2}, general-2, Random, random, a/b/deep, outside: the link is not
  // entered, but the folder itself is part of the tree.
  EXPECT_EQ(scan->scanned, 7);
  EXPECT_EQ(out, "  skipping " + m_root + "/general/dangling.json: open " + m_root +
                     "/general/dangling.json: not a regular file\n");
}

TEST_F(ScanExport, RootMustBeAFolder) {
  put("file.json", "[]");
  for (const std::string& root : {m_root + "/file.json", m_root + "/missing"}) {
    auto scan = qm::scanExport(m_ctx, root);
    ASSERT_FALSE(scan);
    EXPECT_EQ(scan.error().message(), root + " is not a directory (unzip the admin export first)");
  }
}

// A link given as the root is followed, unlike a link met inside the tree.
TEST_F(ScanExport, EntersARootThatIsALinkToAFolder) {
  put("c/1.json", dayFile({fileRef("F1", "x", "")}));
  std::string link = (m_dir / "link").string();
  fs::create_directory_symlink(m_root, link);
  auto scan = qm::scanExport(m_ctx, link);
  ASSERT_TRUE(scan);
  EXPECT_EQ(scan->scanned, 1);
}
