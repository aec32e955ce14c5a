/*
 * Wraps POSIX file calls so that failures come back as Result values naming the operation and the
 * path. Replacing a file goes through a temporary in the destination's own folder, which is
 * written, closed and then renamed, so a reader sees either the old content or the new.
 * AtomicWriter puts a memory buffer in front of the same steps. Appending and size-limited reading
 * check the descriptor after opening it, so that the file checked is the file used.
 */
#include "core/files.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/core.h>

#include "core/text.hpp"

namespace qm {

namespace fs = std::filesystem;

Fd& Fd::operator=(Fd&& other) noexcept {
  if (this != &other) {
    if (m_fd >= 0) {
      ::close(m_fd);
    }
    // release() empties `other`, so exactly one Fd closes the descriptor.
    m_fd = other.release();
  }
  return *this;
}

Fd::~Fd() {
  if (m_fd >= 0) {
    ::close(m_fd);
  }
}

int Fd::release() {
  int fd = m_fd;
  m_fd = -1;
  return fd;
}

Result<void> Fd::close(const fs::path& path) {
  // Ownership is given up before closing, so the destructor cannot close the same number again
  // after a failure, when another thread may already have been given it. An empty Fd closes
  // successfully.
  int fd = release();
  if (fd >= 0 && ::close(fd) != 0) {
    return fail(pathError("close", path, errno));
  }
  return {};
}

Error pathError(std::string_view op, const fs::path& path, int err) {
  std::string reason = sentencePart(std::strerror(err));
  if (path.empty()) {
    return Error(fmt::format("{}: {}", op, reason));
  }
  return Error(fmt::format("{} {}: {}", op, path.string(), reason));
}

Result<void> makeDirs(const fs::path& path) {
  if (path.empty()) {
    return {};
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      return {};
    }
    return fail(pathError("mkdir", path, ENOTDIR));
  }
  fs::path parent = path.parent_path();
  // For "a/b/c" this makes "a/b" first, which makes "a". The recursion ends at an existing folder,
  // at a relative name without a parent, or at the root, which is its own parent.
  if (!parent.empty() && parent != path) {
    TRY(makeDirs(parent));
  }
  // Another process may create the folder after the stat above, so EEXIST counts as success.
  if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
    return fail(pathError("mkdir", path, errno));
  }
  return {};
}

std::optional<std::uint64_t> fileSize(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(st.st_size);
}

std::optional<std::uint64_t> regularFileSize(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(st.st_size);
}

bool pathExists(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

Result<void> writeAll(int fd, std::string_view data, const fs::path& path) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return fail(pathError("write", path, errno));
    }
    // write may take fewer bytes than offered; the loop goes on with the rest.
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Result<void> writeFileAtomic(const fs::path& path, std::string_view data) {
  auto tmp = TempFile::create(path);
  if (!tmp) {
    return fail(tmp.error());
  }
  TRY(writeAll(tmp->fd(), data, path));
  // The temporary was created with 0666 less the umask; fchmod sets exactly 0644 whatever the
  // umask is. Doing it before the rename means the destination never shows another mode.
  if (::fchmod(tmp->fd(), 0644) != 0) {
    return fail(pathError("chmod", path, errno));
  }
  return tmp->commit();
}

Result<void> writeFileIfChanged(const fs::path& path, std::string_view data) {
  // Comparing sizes first avoids reading a file that must differ. A link at `path` gives no size
  // here, so it is replaced by a plain file even when its target holds the same data.
  if (auto size = regularFileSize(path); size && *size == data.size()) {
    if (auto old = readFile(path); old && *old == data) {
      return {};
    }
  }
  return writeFileAtomic(path, data);
}

namespace {

// The status of the open file `fd`, which must be a plain file; `path` names it in errors.
Result<struct stat> regularFileStat(int fd, const fs::path& path) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    return fail(pathError("stat", path, errno));
  }
  if (!S_ISREG(st.st_mode)) {
    return fail(Error(fmt::format("open {}: not a regular file", path.string())));
  }
  return st;
}

} // namespace

Result<void> appendToFile(const fs::path& path, std::string_view data) {
  // A link or a FIFO in the log's place may have come with someone else's files (an unzipped
  // export): a link is replaced by a plain file rather than written through, and anything else
  // that is not a plain file is left alone (O_NONBLOCK: opening a FIFO must not wait).
  constexpr int kFlags = O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  Fd fd(::open(path.c_str(), kFlags, 0644));
  // O_NOFOLLOW makes open fail with ELOOP when the last part of the path is a link.
  if (!fd && errno == ELOOP) {
    if (::unlink(path.c_str()) != 0) {
      return fail(pathError("unlink", path, errno));
    }
    // O_EXCL makes this fail if something else has taken the name since the unlink; the check
    // below reports it.
    fd = Fd(::open(path.c_str(), kFlags | O_EXCL, 0644));
  }
  if (!fd) {
    return fail(pathError("open", path, errno));
  }
  // Opening can succeed on a device or on a FIFO that has a reader, so the type is checked before
  // a byte is written.
  TRY(regularFileStat(fd.get(), path));
  TRY(writeAll(fd.get(), data, path));
  return fd.close(path);
}

namespace {

// Read what is left of the open file `fd` into `out`, at most `maxBytes` in all; `path` names
// it in errors.
Result<void> readAll(int fd, const fs::path& path, std::uint64_t maxBytes, std::string& out) {
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return fail(pathError("read", path, errno));
    }
    if (n == 0) {
      return {};
    }
    // The file may grow while it is read.
    if (out.size() + static_cast<std::size_t>(n) > maxBytes) {
      // The shift turns bytes into whole MiB: 5242880 >> 20 is 5.
      return fail(fmt::format("read {}: larger than {} MiB", path.string(), maxBytes >> 20));
    }
    out.append(buf, static_cast<std::size_t>(n));
  }
}

} // namespace

Result<std::string> readFile(const fs::path& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) {
    return fail(pathError("open", path, errno));
  }
  std::string out;
  TRY(readAll(fd.get(), path, std::numeric_limits<std::uint64_t>::max(), out));
  return out;
}

Result<std::string> readRegularFile(const fs::path& path, std::uint64_t maxBytes) {
  // Not through a link, and without waiting on a FIFO: only a plain file is opened for good.
  Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd) {
    if (errno == ELOOP) {
      return fail(Error(fmt::format("open {}: not a regular file", path.string())));
    }
    return fail(pathError("open", path, errno));
  }
  auto st = regularFileStat(fd.get(), path);
  if (!st) {
    return fail(st.error());
  }
  // Refuses a large file before memory is reserved for it; readAll applies the limit again to the
  // bytes that really arrive.
  if (static_cast<std::uint64_t>(st->st_size) > maxBytes) {
    return fail(fmt::format("read {}: larger than {} MiB", path.string(), maxBytes >> 20));
  }
  std::string out;
  out.reserve(static_cast<std::size_t>(st->st_size));
  TRY(readAll(fd.get(), path, maxBytes, out));
  return out;
}

Result<TempFile> TempFile::create(const fs::path& destination) {
  // One generator per thread, so drawing a name needs no lock.
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  TempFile t;
  t.m_destination = destination;
  for (int attempt = 0; attempt < 100; ++attempt) {
    // A leading dot and a fixed suffix keep temporaries apart from real names: no file id,
    // sanitized name or output file of ours starts with "." and ends in ".part".
    t.m_temp = destination.parent_path() /
               fmt::format(".{}.{:016x}.part", destination.filename().string(), rng());
    // O_EXCL guarantees a new file: a name already in use gives EEXIST and another random name is
    // tried, up to 100 times. Any other error ends the attempts at once.
    int fd = ::open(t.m_temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      t.m_fd = Fd(fd);
      return t;
    }
    if (errno != EEXIST) {
      return fail(pathError("open", destination, errno));
    }
  }
  return fail(pathError("open", destination, EEXIST));
}

TempFile::TempFile(TempFile&& other) noexcept
    : m_fd(std::move(other.m_fd)), m_temp(std::move(other.m_temp)),
      m_destination(std::move(other.m_destination)), m_done(other.m_done) {
  // The moved-from object must not unlink the temporary that now belongs to this one.
  other.m_done = true;
}

Result<void> TempFile::commit() {
  // Closing comes first because it can report a late write error; the destination is then still
  // untouched, and the destructor removes the temporary since m_done stays false.
  TRY(m_fd.close(m_destination));
  if (::rename(m_temp.c_str(), m_destination.c_str()) != 0) {
    return fail(pathError("rename", m_destination, errno));
  }
  m_done = true;
  return {};
}

TempFile::~TempFile() {
  if (!m_done && !m_temp.empty()) {
    m_fd = Fd();
    ::unlink(m_temp.c_str());
  }
}

namespace {

// The shortest match is 24 bytes, as in ".a.0123456789abcdef.part": there the digits start at
// index 3 and the dot before them is at index 2. Uppercase digits do not match, since create()
// writes lowercase ones.
bool isTemporaryName(std::string_view name) {
  constexpr std::string_view kSuffix = ".part";
  constexpr std::size_t kDigits = 16;
  // "." + at least one byte of the name + "." + digits + ".part"
  if (name.size() < 3 + kDigits + kSuffix.size() || name.front() != '.' ||
      name.substr(name.size() - kSuffix.size()) != kSuffix) {
    return false;
  }
  std::string_view digits = name.substr(name.size() - kSuffix.size() - kDigits, kDigits);
  if (name[name.size() - kSuffix.size() - kDigits - 1] != '.') {
    return false;
  }
  return std::all_of(digits.begin(), digits.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

} // namespace

// Matches by name alone, so a temporary still being written in `folder` would go too: call it
// before any writer starts there. A folder that cannot be opened is skipped without an error.
void removeStaleTemporaries(const fs::path& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) {
    return;
  }
  while (const dirent* entry = ::readdir(dir)) {
    if (!isTemporaryName(entry->d_name)) {
      continue;
    }
    fs::path path = folder / entry->d_name;
    struct stat st {};
    // lstat looks at the entry itself, so a link with a matching name stays.
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      ::unlink(path.c_str());
    }
  }
  ::closedir(dir);
}

Result<AtomicWriter> AtomicWriter::create(const fs::path& destination) {
  auto file = TempFile::create(destination);
  if (!file) {
    return fail(file.error());
  }
  return AtomicWriter(std::move(*file));
}

AtomicWriter::AtomicWriter(TempFile file) : m_file(std::move(file)) {
  // Reserves 384 KiB, so an append of up to 128 KiB that crosses the 256 KiB threshold does not
  // reallocate.
  m_buffer.reserve(kFlushAt + kFlushAt / 2);
}

void AtomicWriter::flush() {
  if (!m_error) {
    if (auto ok = writeAll(m_file.fd(), m_buffer, m_file.destination()); !ok) {
      m_error = ok.error();
    }
  }
  // Cleared even after a failed write, so the buffer does not keep growing while the caller goes
  // on appending.
  m_buffer.clear();
}

Result<void> AtomicWriter::commit() {
  flush();
  // Returning here skips the rename; the old destination stays, and the temporary goes when the
  // writer is destroyed.
  if (m_error) {
    return fail(*m_error);
  }
  if (::fchmod(m_file.fd(), 0644) != 0) {
    return fail(pathError("chmod", m_file.destination(), errno));
  }
  return m_file.commit();
}

} // namespace qm
