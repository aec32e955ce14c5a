#include "commands/lock.hpp"

#include <cerrno>
#include <charconv>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/core.h>

#include "commands/output.hpp"
#include "core/files.hpp"

namespace qm {

namespace fs = std::filesystem;

namespace {

// The process id that the holder wrote into the lock file, or 0 when there is none yet (the
// holder may not have written it) or it cannot be read.
long holderOf(int fd) {
  char buf[32] = {};
  ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
  if (n <= 0) {
    return 0;
  }
  long pid = 0;
  std::string_view text(buf, static_cast<std::size_t>(n));
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), pid);
  return ec == std::errc{} && pid > 0 ? pid : 0;
}

Error heldBy(long pid, const fs::path& folder) {
  std::string where = (folder / "").string();
  if (pid == 0) {
    return Error(fmt::format("another quillmoor run is using {}", where));
  }
  return Error(fmt::format("another quillmoor run (pid {}) is using {}", pid, where));
}

} // namespace

Result<ArchiveLock> ArchiveLock::take() {
  ArchiveLock lock;
  lock.m_folder = outputRoot();
  std::error_code ec;
  lock.m_createdFolder = !fs::is_directory(lock.m_folder, ec);
  TRY(makeDirs(lock.m_folder));
  const fs::path path = lock.m_folder / kFileName;
  // A run that lets its lock go removes the file first. One that opened the file just before
  // may then hold a lock on a file nobody else can find: it opens the file again.
  for (int attempt = 0;; ++attempt) {
    Fd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644));
    if (!fd) {
      return fail(pathError("open", path, errno));
    }
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
      if (errno == EWOULDBLOCK) {
        return fail(heldBy(holderOf(fd.get()), lock.m_folder));
      }
      return fail(pathError("lock", path, errno));
    }
    struct stat held {};
    struct stat named {};
    bool same = ::fstat(fd.get(), &held) == 0 && ::stat(path.c_str(), &named) == 0 &&
                held.st_dev == named.st_dev && held.st_ino == named.st_ino;
    if (!same) {
      if (attempt < 10) {
        continue;
      }
      return fail(pathError("lock", path, EAGAIN));
    }
    // The id of this process, for the message of a run that is refused.
    std::string pid = fmt::format("{}\n", ::getpid());
    if (::ftruncate(fd.get(), 0) != 0) {
      return fail(pathError("write", path, errno));
    }
    TRY(writeAll(fd.get(), pid, path));
    lock.m_fd = fd.release();
    return lock;
  }
}

ArchiveLock::ArchiveLock(ArchiveLock&& other) noexcept
    : m_fd(other.m_fd), m_folder(std::move(other.m_folder)),
      m_createdFolder(other.m_createdFolder) {
  other.m_fd = -1;
}

ArchiveLock::~ArchiveLock() {
  if (m_fd < 0) {
    return;
  }
  // The file goes while the lock is still held, so that no run can take a lock on it after us.
  ::unlink((m_folder / kFileName).c_str());
  ::close(m_fd);
  if (m_createdFolder) {
    ::rmdir(m_folder.c_str()); // fails, as it should, once anything was written into it
  }
}

} // namespace qm
