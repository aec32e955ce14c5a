#include "workspace/csv.hpp"

#include <fcntl.h>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

TEST(CsvField, QuotesOnlyWhatNeedsIt) {
  struct Case {
    std::string in;
    std::string want;
  } cases[] = {
      {"", ""},
      {"Ann", "Ann"},
      {"Smith, Ann", "\"Smith, Ann\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"two\nlines", "\"two\nlines\""},
      {"cr\rhere", "\"cr\rhere\""},
      {"\\.", "\"\\.\""},
      {"\\.x", "\\.x"},
      {"trailing ", "trailing "},
      {" leading", "\" leading\""},
      {"\tTab", "\"\tTab\""},
      {"\vV", "\"\vV\""},
      {"\xc2\x85nel", "\"\xc2\x85nel\""},             // U+0085
      {"\xc2\xa0nbsp", "\"\xc2\xa0nbsp\""},           // U+00A0
      {"\xe1\x9a\x80ogham", "\"\xe1\x9a\x80ogham\""}, // U+1680
      {"\xe2\x80\x8a hair", "\"\xe2\x80\x8a hair\""}, // U+200A
      {"\xe2\x80\xafn", "\"\xe2\x80\xafn\""},         // U+202F
      {"\xe3\x80\x80ideo", "\"\xe3\x80\x80ideo\""},   // U+3000
      {"\xe2\x80\x8bzwsp", "\xe2\x80\x8bzwsp"},       // U+200B is no white space
      {"\xff lead", "\xff lead"},                     // an invalid byte is no character
      {"caf\xc3\xa9", "caf\xc3\xa9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    std::string out;
    qm::appendCsvField(out, c.in);
    EXPECT_EQ(out, c.want);
  }
}

namespace {

std::string readAll(int fd) {
  std::string out;
  char buf[4096];
  ::lseek(fd, 0, SEEK_SET);
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) {
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

} // namespace

TEST(CsvWriter, WritesEveryRowAcrossBufferRefills) {
  char name[] = "/tmp/qm-csv-XXXXXX";
  int fd = ::mkstemp(name);
  ASSERT_GE(fd, 0);
  ::unlink(name);

  std::string want = "id,name\n";
  qm::CsvWriter csv(fd, name);
  csv.writeRow({"id", "name"});
  for (int i = 0; i < 1000; ++i) {
    std::string id = "U" + std::to_string(i);
    csv.writeRow({id, "Smith, Ann"});
    want += id + ",\"Smith, Ann\"\n";
  }
  ASSERT_TRUE(csv.flush());
  EXPECT_EQ(readAll(fd), want);
  ::close(fd);
}

TEST(CsvWriter, ReportsAFailedWriteAtTheFlush) {
  int fd = ::open("/dev/full", O_WRONLY);
  ASSERT_GE(fd, 0);
  qm::CsvWriter csv(fd, "/dev/full");
  csv.writeRow({std::string(5000, 'x')}); // more than the buffer: written out now, and fails
  csv.writeRow({"later"});
  auto result = csv.flush();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "write /dev/full: no space left on device");
  ::close(fd);
}
