#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace qm {

// A file descriptor that closes itself; move-only.
class Fd {
public:
  Fd() = default;
  explicit Fd(int fd) : m_fd(fd) {}
  Fd(Fd&& other) noexcept : m_fd(other.release()) {}
  Fd& operator=(Fd&& other) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd();

  int get() const { return m_fd; }
  explicit operator bool() const { return m_fd >= 0; }
  int release();
  // Close now and return the error of closing, if any.
  [[nodiscard]] Result<void> close(const std::filesystem::path& path);

private:
  int m_fd = -1;
};

// The error of a failed system call on `path`, in the form "op path: reason" ("op: reason"
// when `path` is empty).
Error pathError(std::string_view op, const std::filesystem::path& path, int err);

// Create folder `path` with all missing parents, permission 0755.
[[nodiscard]] Result<void> makeDirs(const std::filesystem::path& path);

// Return the size of the file at `path` (following links), or nullopt when it has no status.
std::optional<std::uint64_t> fileSize(const std::filesystem::path& path);

// Return the size of the plain file at `path`, or nullopt when there is none (a link, a folder
// or anything else at `path` does not count).
std::optional<std::uint64_t> regularFileSize(const std::filesystem::path& path);

// Return whether anything (file or folder) exists at `path`.
bool pathExists(const std::filesystem::path& path);

// Write `data` to `path` whole: into a temporary file beside it, then renamed over it, so that
// a crash never leaves a half-written file in place of a good one. Final permission 0644.
[[nodiscard]] Result<void> writeFileAtomic(const std::filesystem::path& path,
                                           std::string_view data);

// writeFileAtomic, unless the file at `path` holds `data` already: then nothing is written.
[[nodiscard]] Result<void> writeFileIfChanged(const std::filesystem::path& path,
                                              std::string_view data);

// Append `data` to `path`, creating it (0644) when missing. Does not create folders. Never
// writes through a symbolic link (one at `path` is replaced by a plain file) and fails on
// anything else that is not a plain file.
[[nodiscard]] Result<void> appendToFile(const std::filesystem::path& path, std::string_view data);

// Write all of `data` to `fd`; `path` names the file in the error text (none when empty).
[[nodiscard]] Result<void> writeAll(int fd, std::string_view data,
                                    const std::filesystem::path& path);

// Read the whole file at `path`.
[[nodiscard]] Result<std::string> readFile(const std::filesystem::path& path);

// Read the whole file at `path`, which must be a plain file (not a link, FIFO or device) of at
// most `maxBytes`: for files that came from someone else.
[[nodiscard]] Result<std::string> readRegularFile(const std::filesystem::path& path,
                                                  std::uint64_t maxBytes);

// A file written under a temporary name beside its destination and renamed over it by
// commit(). The destructor removes an uncommitted temporary: a killed or failed write never
// leaves a partial file at the destination. Permission of the result: 0666 before umask.
class TempFile {
public:
  // Create the temporary file for `destination`.
  [[nodiscard]] static Result<TempFile> create(const std::filesystem::path& destination);

  TempFile(TempFile&& other) noexcept;
  TempFile& operator=(TempFile&&) = delete;
  ~TempFile();

  int fd() const { return m_fd.get(); }
  const std::filesystem::path& tempPath() const { return m_temp; }
  const std::filesystem::path& destination() const { return m_destination; }
  // Close the temporary and rename it to the destination.
  [[nodiscard]] Result<void> commit();

private:
  TempFile() = default;
  Fd m_fd;
  std::filesystem::path m_temp;
  std::filesystem::path m_destination;
  bool m_done = false;
};

// Remove the temporaries TempFile left in `folder` (not below it) when the process was
// killed before it could clean up: regular files named like ".<name>.<16 hex digits>.part".
void removeStaleTemporaries(const std::filesystem::path& folder);

// A file written whole and atomically through a buffer: text is appended in memory and
// reaches a temporary file beside the destination in large writes; commit() writes the rest,
// sets permission 0644 and renames it over the destination. Until then the destination is
// untouched, and a writer dropped without commit() removes its temporary.
// The first failed write is kept and returned by commit(); appends after it do nothing.
class AtomicWriter {
public:
  [[nodiscard]] static Result<AtomicWriter> create(const std::filesystem::path& destination);

  void append(std::string_view data) {
    m_buffer.append(data);
    if (m_buffer.size() >= kFlushAt) {
      flush();
    }
  }
  void append(char c) {
    m_buffer.push_back(c);
    if (m_buffer.size() >= kFlushAt) {
      flush();
    }
  }
  // The buffer itself, for formatters that append to a string; call written() after.
  std::string& buffer() { return m_buffer; }
  void written() {
    if (m_buffer.size() >= kFlushAt) {
      flush();
    }
  }

  [[nodiscard]] Result<void> commit();

private:
  static constexpr std::size_t kFlushAt = 256 * 1024;

  explicit AtomicWriter(TempFile file);
  void flush();

  TempFile m_file;
  std::string m_buffer;
  std::optional<Error> m_error;
};

} // namespace qm
