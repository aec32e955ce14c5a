/*
 * Pins down when a CSV field gets quotes and how fields join into rows. Both functions append to a
 * string the caller owns, so rows can be gathered in one buffer.
 */
#include "workspace/csv.hpp"

#include <string>

#include <gtest/gtest.h>

// White space forces quotes at the start of a field but not at its end, and a backslash with a dot
// does so only as the whole field. Quotes inside are doubled.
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

TEST(CsvRow, FieldsSeparatedByCommasEachQuotedOnlyWhenItNeedsIt) {
  // Both rows go into one string, which shows that appending keeps what is there.
  std::string out;
  qm::appendCsvRow(out, {"id", "name"});
  qm::appendCsvRow(out, {"U1", "Smith, Ann", "", " lead", "say \"hi\""});
  EXPECT_EQ(out, "id,name\nU1,\"Smith, Ann\",,\" lead\",\"say \"\"hi\"\"\"\n");
}
