#include "core/files.hpp"

#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>

#include "support/support.hpp"

namespace {

namespace fs = std::filesystem;

std::size_t entries(const fs::path& dir) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), {}));
}

// Text larger than the buffer reaches the file in several writes, in order, and only at
// commit() does it replace what was there.
TEST(AtomicWriter, ReplacesTheFileOnlyOnCommit) {
  qmtest::TempDir dir;
  fs::path file = dir / "out.txt";
  ASSERT_TRUE(qm::writeFileAtomic(file, "old"));

  std::string want;
  auto w = qm::AtomicWriter::create(file);
  ASSERT_TRUE(w);
  for (int i = 0; want.size() < 3 * 1024 * 1024; ++i) {
    std::string line = "line " + std::to_string(i) + "\n";
    want += line;
    if (i % 2 == 0) {
      w->append(line);
    } else {
      w->buffer() += line;
      w->written();
    }
  }
  w->append('!');
  want += '!';
  EXPECT_EQ(qmtest::readFile(file), "old");
  ASSERT_TRUE(w->commit());
  EXPECT_EQ(qmtest::readFile(file), want);
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                fs::perms::others_read);
  EXPECT_EQ(entries(dir.path()), 1U);
}

TEST(AtomicWriter, DroppedWithoutCommitLeavesNothingBehind) {
  qmtest::TempDir dir;
  fs::path file = dir / "out.txt";
  ASSERT_TRUE(qm::writeFileAtomic(file, "old"));
  {
    auto w = qm::AtomicWriter::create(file);
    ASSERT_TRUE(w);
    w->append(std::string(1024 * 1024, 'x'));
  }
  EXPECT_EQ(qmtest::readFile(file), "old");
  EXPECT_EQ(entries(dir.path()), 1U);
}

TEST(AtomicWriter, FailsToStartInAMissingFolder) {
  qmtest::TempDir dir;
  auto w = qm::AtomicWriter::create(dir / "missing" / "out.txt");
  ASSERT_FALSE(w);
  EXPECT_NE(w.error().message().find("open "), std::string::npos);
}

// What a killed run leaves behind goes; names that only look similar, folders and links stay.
TEST(RemoveStaleTemporaries, RemovesOnlyOurLeftovers) {
  qmtest::TempDir dir;
  const std::vector<std::string> gone = {".F1-a.txt.0123456789abcdef.part",
                                         ".messages.json.fedcba9876543210.part"};
  const std::vector<std::string> kept = {"F1-a.txt",
                                         ".F1-a.txt.0123456789ABCDEF.part",
                                         ".F1-a.txt.0123456789abcde.part",
                                         "..0123456789abcdef.part",
                                         "x.F1.0123456789abcdef.part",
                                         ".F1-a.txt.0123456789abcdef"};
  for (const auto& name : gone) {
    qmtest::writeFile(dir / name, "partial");
  }
  for (const auto& name : kept) {
    qmtest::writeFile(dir / name, "mine");
  }
  fs::create_directory(dir / ".d.0123456789abcdef.part");
  fs::create_symlink(dir / "F1-a.txt", dir / ".l.0123456789abcdef.part");

  qm::removeStaleTemporaries(dir.path());
  qm::removeStaleTemporaries(dir / "missing");

  for (const auto& name : gone) {
    EXPECT_FALSE(fs::exists(dir / name)) << name;
  }
  for (const auto& name : kept) {
    EXPECT_TRUE(fs::exists(dir / name)) << name;
  }
  EXPECT_TRUE(fs::is_directory(dir / ".d.0123456789abcdef.part"));
  EXPECT_TRUE(fs::is_symlink(dir / ".l.0123456789abcdef.part"));
}

// Files that came with someone else's export are read only when they are plain files of a
// sane size: a FIFO would wait for ever, a link to /dev/zero would never end.
TEST(ReadRegularFile, ReadsOnlyPlainFilesOfBoundedSize) {
  qmtest::TempDir dir;
  qmtest::writeFile(dir / "day.json", "[]");
  ASSERT_EQ(::mkfifo((dir / "fifo.json").c_str(), 0644), 0);
  fs::create_symlink("/dev/zero", dir / "zero.json");
  fs::create_symlink(dir / "day.json", dir / "link.json");
  qmtest::writeFile(dir / "big.json", std::string((1 << 20) + 1, ' '));

  auto day = qm::readRegularFile(dir / "day.json", 1 << 20);
  ASSERT_TRUE(day);
  EXPECT_EQ(*day, "[]");
  for (const char* name : {"fifo.json", "zero.json", "link.json"}) {
    auto got = qm::readRegularFile(dir / name, 1 << 20);
    ASSERT_FALSE(got) << name;
    EXPECT_EQ(got.error().message(), "open " + (dir / name).string() + ": not a regular file");
  }
  auto big = qm::readRegularFile(dir / "big.json", 1 << 20);
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().message(), "read " + (dir / "big.json").string() + ": larger than 1 MiB");
}

// A log in a folder that came from elsewhere: a link in its place is replaced, never written
// through, and a FIFO is not waited on.
TEST(AppendToFile, NeverWritesThroughALink) {
  qmtest::TempDir dir;
  qmtest::writeFile(dir / "bashrc", "kept\n");
  fs::create_symlink(dir / "bashrc", dir / "errors.log");
  ASSERT_TRUE(qm::appendToFile(dir / "errors.log", "entry\n"));
  ASSERT_TRUE(qm::appendToFile(dir / "errors.log", "another\n"));
  EXPECT_EQ(qmtest::readFile(dir / "bashrc"), "kept\n");
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / "errors.log")));
  EXPECT_EQ(qmtest::readFile(dir / "errors.log"), "entry\nanother\n");

  ASSERT_EQ(::mkfifo((dir / "fifo.log").c_str(), 0644), 0);
  auto fifo = qm::appendToFile(dir / "fifo.log", "entry\n");
  EXPECT_FALSE(fifo);
}

} // namespace
