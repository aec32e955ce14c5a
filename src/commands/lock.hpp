#pragma once

#include <filesystem>

#include "core/error.hpp"

namespace qm {

// One writing run at a time. A command that writes the archive holds this lock for its whole
// run: the file `.lock` in the archive folder, locked with flock(2) and holding the process id.
// The kernel drops the lock with the process, so a killed run leaves no stale lock behind (at
// most the file, which the next run takes over). Commands that only read take no lock.
class ArchiveLock {
public:
  // The lock file's name in the archive folder.
  static constexpr const char* kFileName = ".lock";

  // Take the lock of the archive folder (outputRoot(), created when missing). Fails at once,
  // without waiting, when another process holds it: "another quillmoor run (pid N) is using
  // quillmoor/".
  [[nodiscard]] static Result<ArchiveLock> take();

  ArchiveLock(ArchiveLock&& other) noexcept;
  ArchiveLock& operator=(ArchiveLock&&) = delete;
  ArchiveLock(const ArchiveLock&) = delete;
  ArchiveLock& operator=(const ArchiveLock&) = delete;
  // Removes the lock file and lets the lock go; removes the archive folder too when taking
  // the lock created it and nothing was written into it since.
  ~ArchiveLock();

private:
  ArchiveLock() = default;

  int m_fd = -1;
  std::filesystem::path m_folder;
  bool m_createdFolder = false;
};

} // namespace qm
