#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/context.hpp"
#include "core/error.hpp"

namespace qm::zip {

struct ZipState;

// A zip file written beside its destination and renamed over it by commit(). Entries are
// compressed (deflate, zip64 where needed) only when commit() runs, in the order they were
// added; until then the destination is untouched, and a ZipFile dropped without commit(), or
// whose commit() fails, leaves neither a partial zip nor a temporary behind.
class ZipFile {
public:
  // The text of an entry, made when commit() reaches the entry; an error fails the commit.
  using Produce = std::function<Result<std::string>()>;

  // Start the zip for `destination` (its folder must exist).
  [[nodiscard]] static Result<ZipFile> create(const std::filesystem::path& destination);

  ZipFile(ZipFile&& other) noexcept;
  ZipFile& operator=(ZipFile&&) = delete;
  ~ZipFile();

  // Add the folder `name` (without its trailing '/').
  [[nodiscard]] Result<void> addFolder(std::string_view name);
  // Add the file `name` holding `text`.
  [[nodiscard]] Result<void> addText(std::string_view name, std::string text);
  // Add the file `name` whose text `produce` makes during commit(), so that large contents are
  // never all held at once.
  [[nodiscard]] Result<void> addProduced(std::string_view name, Produce produce);

  // Compress every entry into the temporary file and rename it to the destination. An
  // interrupt (`ctx` cancelled) ends it with Context::error() and nothing written.
  [[nodiscard]] Result<void> commit(Context& ctx);

  // The temporary files a ZipFile for `destination` leaves when the process is killed:
  // removed from the destination's folder (the temporaries of other files are left alone).
  static void removeStaleTemporaries(const std::filesystem::path& destination);

private:
  explicit ZipFile(std::unique_ptr<ZipState> state);
  std::unique_ptr<ZipState> m_impl;
};

} // namespace qm::zip
