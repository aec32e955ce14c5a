// Reading back the zips the program writes, with libzip.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace qmtest {

// The entries of the zip at `path` in their order: name and content ("" for a folder).
// Fails the current test when the file is no zip or an entry cannot be read.
std::vector<std::pair<std::string, std::string>> readZip(const std::filesystem::path& path);

// Unzip the zip at `path` into the folder `into`, as `unzip -d` would.
void unzipTo(const std::filesystem::path& path, const std::filesystem::path& into);

} // namespace qmtest
