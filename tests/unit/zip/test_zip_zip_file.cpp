/*
 * Checks the life of a zip under construction: entries are queued, produced texts are made during
 * the commit, and the target path changes only when the commit succeeds. Failure, cancellation and
 * dropping the object must each leave the folder as it was. The last test covers the removal of
 * temporaries that an ended run left behind.
 */
#include "zip/zip_file.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/support.hpp"
#include "support/zip_reader.hpp"

namespace {

namespace fs = std::filesystem;
using Entries = std::vector<std::pair<std::string, std::string>>;

TEST(ZipFile, CommitWritesTheEntriesInOrderAndMakesEachProducedTextOnce) {
  qmtest::TempDir dir;
  const fs::path path = dir / "out.zip";
  auto zip = qm::zip::ZipFile::create(path);
  ASSERT_TRUE(zip) << zip.error().message();
  ASSERT_TRUE(zip->addText("users.json", "[]"));
  ASSERT_TRUE(zip->addFolder("D1"));
  int made = 0;
  for (const char* day : {"2023-11-14", "2023-11-15"}) {
    std::string name = std::string("D1/") + day + ".json";
    // The counter is captured by reference and must outlive the commit, which is when the producer
    // runs. The character day[9] is the last digit of the date, '4' or '5', so swapped entries
    // would show.
    ASSERT_TRUE(zip->addProduced(name, [&made, day]() -> qm::Result<std::string> {
      ++made;
      return std::string(3000, day[9]); // compressible, and past one read of libzip's
    }));
  }
  EXPECT_EQ(made, 0); // nothing is made before the commit
  EXPECT_FALSE(fs::exists(path));
  qm::Context ctx;
  auto committed = zip->commit(ctx);
  ASSERT_TRUE(committed) << committed.error().message();
  // libzip asks for an entry's size again after reading it: the text is not made again.
  EXPECT_EQ(made, 2);
  EXPECT_EQ(qmtest::readZip(path), (Entries{{"users.json", "[]"},
                                            {"D1/", ""},
                                            {"D1/2023-11-14.json", std::string(3000, '4')},
                                            {"D1/2023-11-15.json", std::string(3000, '5')}}));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  // The whole folder is listed, so a temporary left beside the zip would fail the test.
  EXPECT_EQ(qmtest::listTree(dir.path()), (std::vector<std::string>{"out.zip"}));
}

TEST(ZipFile, AFailedOrInterruptedCommitLeavesTheOldZipAndNoTemporary) {
  qmtest::TempDir dir;
  const fs::path path = dir / "out.zip";
  // The old content is not even a zip, yet create accepts the path, and the text makes any change
  // to the file easy to see.
  qmtest::writeFile(path, "the zip of an earlier run");
  struct Case {
    const char* name;
    bool cancel;
    bool producerFails;
    std::string error;
  } cases[] = {
      {"a producer fails", false, true, "messages.json: broken"},
      {"interrupted", true, false, "context canceled"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto zip = qm::zip::ZipFile::create(path);
    ASSERT_TRUE(zip) << zip.error().message();
    ASSERT_TRUE(zip->addText("users.json", "[]"));
    bool fails = c.producerFails;
    // In the interrupted case this producer would succeed, so the error can come only from the
    // cancelled context.
    ASSERT_TRUE(zip->addProduced("D1/a.json", [fails]() -> qm::Result<std::string> {
      if (fails) {
        return qm::fail("messages.json: broken");
      }
      return std::string("[]");
    }));
    qm::Context ctx;
    if (c.cancel) {
      ctx.cancel();
    }
    auto committed = zip->commit(ctx);
    ASSERT_FALSE(committed);
    // The producer's message must reach the caller unchanged.
    EXPECT_EQ(committed.error().message(), c.error);
    EXPECT_EQ(qmtest::readFile(path), "the zip of an earlier run");
    EXPECT_EQ(qmtest::listTree(dir.path()), (std::vector<std::string>{"out.zip"}));
  }
  // A zip dropped without its commit leaves nothing either.
  {
    // The inner scope destroys the zip before the folder is listed.
    auto zip = qm::zip::ZipFile::create(dir / "new.zip");
    ASSERT_TRUE(zip);
    ASSERT_TRUE(zip->addText("users.json", "[]"));
  }
  EXPECT_EQ(qmtest::listTree(dir.path()), (std::vector<std::string>{"out.zip"}));
}

// A temporary's name is a dot, the zip's name, a dot, 16 hex digits and ".part". Each kept name
// breaks this in one way, so a loose match would delete another file.
TEST(ZipFile, StaleTemporariesOfItsOwnNameOnlyAreRemoved) {
  qmtest::TempDir dir;
  const std::vector<std::string> kept = {
      ".out.zip.0123456789abcdeX.part", // not hex
      ".out.zip.0123456789abcde.part",  // 15 digits
      ".users.json.0123456789abcdef.part",
      "out.zip",
  };
  for (const auto& name : kept) {
    qmtest::writeFile(dir / name, "x");
  }
  qmtest::writeFile(dir / ".out.zip.0123456789abcdef.part", "left by a killed run");
  fs::create_directories(dir / ".out.zip.fedcba9876543210.part"); // a folder stays
  qm::zip::ZipFile::removeStaleTemporaries(dir / "out.zip");
  auto want = kept;
  // listTree marks a folder with a final slash, and the list is sorted below to match its order.
  want.push_back(".out.zip.fedcba9876543210.part/");
  std::sort(want.begin(), want.end());
  EXPECT_EQ(qmtest::listTree(dir.path()), want);
}

} // namespace
