// File identities and the write counts of lock files.
#include "host/file_change.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace kst::host {

bool FileIdentity::operator==(const FileIdentity& other) const {
  // All five fields must match, both timestamps to the nanosecond; a difference in any one counts
  // as a different file.
  return device == other.device && inode == other.inode && size == other.size &&
         modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec &&
         changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
}

FileIdentity IdentityOf(const struct stat& status) {
  return FileIdentity{status.st_dev, status.st_ino, status.st_size, status.st_mtim, status.st_ctim};
}

UniqueFd OpenCountFile(const std::string& lock_path) {
  UniqueFd file = OpenLockFile(lock_path);
  // When the lock file cannot be opened for writing, a read-only descriptor still lets a reader
  // see the count.
  if (!file.valid()) file = UniqueFd(::open(lock_path.c_str(), O_RDONLY | O_CLOEXEC));
  return file;
}

uint64_t ReadWriteCount(const UniqueFd& file) {
  if (!file.valid()) return kUnknownWrites;
  unsigned char bytes[8] = {};
  ssize_t got;
  do {
    got = ::pread(file.get(), bytes, sizeof bytes, 0);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return kUnknownWrites;
  // A short read, such as a lock file just created and still empty, means nobody has written yet
  // (0), not an unknown count.
  if (got < static_cast<ssize_t>(sizeof bytes)) return 0;
  uint64_t count = 0;
  // Little-endian: bytes[0] is the lowest byte, so bytes 01 02 00 00 00 00 00 00 give 0x0201 =
  // 513.
  for (int i = 7; i >= 0; --i) count = (count << 8) | bytes[i];
  return count;
}

void WriteWriteCount(const UniqueFd& file, uint64_t count) {
  unsigned char bytes[8];
  for (unsigned char& byte : bytes) {
    // Low byte first, the order ReadWriteCount reads back.
    byte = static_cast<unsigned char>(count & 0xff);
    count >>= 8;
  }
  ssize_t put;
  // Retried only on EINTR; any other failure, or a short write, goes unreported.
  do {
    put = ::pwrite(file.get(), bytes, sizeof bytes, 0);
  } while (put < 0 && errno == EINTR);
}

}  // namespace kst::host
