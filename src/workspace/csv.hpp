#pragma once

#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace qm {

// Return whether `field` must be written between double quotes: it holds a comma, a double
// quote, a carriage return or a line feed, it is exactly `\.`, or its first character is
// white space (Unicode White_Space). The empty field is written bare.
bool csvNeedsQuotes(std::string_view field);

// Append `field` to `out` as one CSV field, quoted only when it needs it; inside quotes a
// double quote is doubled and line ends are kept as they are.
void appendCsvField(std::string& out, std::string_view field);

// Buffered CSV rows (comma separated, each ended by a line feed) written to the open file
// `fd`. After the first failed write nothing more is written; flush() reports that failure.
class CsvWriter {
public:
  static constexpr std::size_t kBufferSize = 4096;

  // `path` names the file in error texts.
  CsvWriter(int fd, std::filesystem::path path);

  void writeRow(std::initializer_list<std::string_view> fields);
  // Write out what is buffered and return the first error of any write.
  [[nodiscard]] Result<void> flush();

private:
  void drain();

  int m_fd;
  std::filesystem::path m_path;
  std::string m_buffer;
  std::optional<Error> m_error;
};

} // namespace qm
