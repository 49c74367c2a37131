/*
 * Opens lock files, creating missing folders, holds a flock on one for a FileLock's lifetime, and
 * names a host path's lock file by a case-folded FNV-1a hash.
 */
#include "host/unique_fd.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>

namespace kst::host {

UniqueFd OpenLockFile(const std::string& lock_path) {
  UniqueFd fd(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
  if (!fd.valid() && errno == ENOENT) {
    const size_t slash = lock_path.rfind('/');
    if (slash != std::string::npos && slash > 0) {
      const std::string folder = lock_path.substr(0, slash);
      // The folder's parent may be missing too (a fresh machine's run folder).
      const size_t parent = folder.rfind('/');
      // mkdir results are ignored: an existing folder is fine, and any real failure shows as the
      // retried open's errno.
      if (parent != std::string::npos && parent > 0) ::mkdir(folder.substr(0, parent).c_str(), 0777);
      ::mkdir(folder.c_str(), 0777);
    }
    fd = UniqueFd(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
  }
  return fd;
}

FileLock::FileLock(const std::string& lock_path, LockMode mode) {
  fd_ = OpenLockFile(lock_path);
  if (!fd_.valid()) {
    // An errno of 0 would leave held() true, so EIO is set instead.
    error_ = errno != 0 ? errno : EIO;
    return;
  }
  int result;
  do {
    result = ::flock(fd_.get(), mode == LockMode::Exclusive ? LOCK_EX : LOCK_SH);
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    error_ = errno;
    // On failure the file is closed too, so a failed lock holds no descriptor.
    fd_.Reset();
  }
}

std::string LockFileFor(const std::string& lock_folder, const std::string& host_path) {
  uint64_t hash = 1469598103934665603ull;  // FNV-1a
  for (const char c : host_path) {
    hash ^= static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(c)));
    hash *= 1099511628211ull;
  }
  char name[32];
  // Sixteen hex digits plus ".lock" make 21 characters, within the 32-byte buffer.
  std::snprintf(name, sizeof name, "%016llx.lock", static_cast<unsigned long long>(hash));
  return lock_folder + "/" + name;
}

}  // namespace kst::host
