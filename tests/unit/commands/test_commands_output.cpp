// The error logs: timed lines under the output root (which a log line never creates) and
// untimed lines in a given file.
#include "commands/output.hpp"

#include <filesystem>
#include <regex>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

#include "support/support.hpp"

namespace {

namespace fs = std::filesystem;

// Runs the test in a fresh working folder and goes back afterwards.
class InTempDir : public ::testing::Test {
protected:
  void SetUp() override {
    m_old = fs::current_path();
    fs::current_path(m_dir.path());
  }
  void TearDown() override { fs::current_path(m_old); }
  qmtest::TempDir m_dir;

private:
  fs::path m_old;
};

TEST_F(InTempDir, LogErrorAppendsTimedLinesOnlyWhenTheRootExists) {
  qm::logError("dropped: no output root");
  EXPECT_FALSE(fs::exists("quillmoor"));

  fs::create_directory("quillmoor");
  qm::logError("private-channel design (G01): boom");
  qm::logError("second");
  std::string log = qmtest::readFile("quillmoor/errors.log");
  const std::string time = R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:\d\d))";
  EXPECT_TRUE(std::regex_match(
      log, std::regex(time + " private-channel design \\(G01\\): boom\n" + time + " second\n")))
      << log;
}

TEST_F(InTempDir, LogErrorToAppendsUntimedLinesWithoutMakingFolders) {
  qm::logErrorTo("missing/errors.log", "lost");
  EXPECT_FALSE(fs::exists("missing"));

  qmtest::writeFile("errors.log", "earlier\n");
  qm::logErrorTo("errors.log", "a.txt (F1): slack server error: 404 Not Found");
  qm::logErrorTo("errors.log", "b");
  EXPECT_EQ(qmtest::readFile("errors.log"),
            "earlier\na.txt (F1): slack server error: 404 Not Found\nb\n");
}

} // namespace
