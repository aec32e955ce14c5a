/*
 * Loads every readable entry of a zip into memory with libzip, and can write the result out to
 * disk. Problems become non-fatal test failures, so a caller still gets the entries gathered so
 * far.
 */
#include "support/zip_reader.hpp"

#include <zip.h>

#include <gtest/gtest.h>

#include "support/support.hpp"

namespace qmtest {

std::vector<std::pair<std::string, std::string>> readZip(const std::filesystem::path& path) {
  std::vector<std::pair<std::string, std::string>> entries;
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (archive == nullptr) {
    ADD_FAILURE() << path << ": not a zip (libzip error " << error << ")";
    return entries;
  }
  zip_int64_t n = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < n; ++i) {
    zip_stat_t st;
    if (zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &st) != 0) {
      ADD_FAILURE() << path << ": entry " << i << ": " << zip_strerror(archive);
      break;
    }
    // The size is the uncompressed length, and a read of any other length is a failure. The entry
    // is added even then.
    std::string content(st.size, '\0');
    zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
    if (file == nullptr ||
        zip_fread(file, content.data(), st.size) != static_cast<zip_int64_t>(st.size)) {
      ADD_FAILURE() << path << ": " << st.name << ": " << zip_strerror(archive);
    }
    if (file != nullptr) {
      zip_fclose(file);
    }
    entries.emplace_back(st.name, std::move(content));
  }
  // Closes the archive without writing to it. The names in st belong to the archive, so entries
  // holds its own copies.
  zip_discard(archive);
  return entries;
}

void unzipTo(const std::filesystem::path& path, const std::filesystem::path& into) {
  for (const auto& [name, content] : readZip(path)) {
    if (name.ends_with('/')) {
      std::filesystem::create_directories(into / name);
    } else {
      // Parent folders are made here, so a zip without folder entries unpacks too.
      writeFile(into / name, content);
    }
  }
}

} // namespace qmtest
