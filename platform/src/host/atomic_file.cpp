#include "host/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "host/unique_fd.h"

namespace kst::host {

bool IsReplacementTemporary(std::string_view name) {
  if (name.size() < kReplacementSuffix.size()) return false;
  const std::string_view tail = name.substr(name.size() - kReplacementSuffix.size());
  for (size_t i = 0; i < tail.size(); ++i) {
    const char c = tail[i] >= 'A' && tail[i] <= 'Z' ? static_cast<char>(tail[i] - 'A' + 'a') : tail[i];
    if (c != kReplacementSuffix[i]) return false;
  }
  return true;
}

namespace {

// The folder that holds host_path.
std::string FolderOf(const std::string& host_path) {
  const size_t slash = host_path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : host_path.substr(0, slash);
}

// Syncs a folder, so a rename in it is on the disk.
int SyncFolder(const std::string& folder) {
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return errno;
  // Some file systems cannot sync a folder; the rename is then as durable as they make it.
  if (::fsync(fd.get()) != 0 && errno != EINVAL && errno != EROFS) return errno;
  return 0;
}

}  // namespace

FileContents ReadFileContents(const std::string& host_path) {
  FileContents contents;
  UniqueFd fd(::open(host_path.c_str(), O_RDONLY | O_CLOEXEC));
  auto fail = [&](int error_number) {
    contents.error = error_number;
    contents.bytes.clear();
    return std::move(contents);
  };
  if (!fd.valid()) return fail(errno);
  if (::fstat(fd.get(), &contents.status) != 0) return fail(errno);
  if (S_ISDIR(contents.status.st_mode)) return fail(EISDIR);
  contents.bytes.reserve(static_cast<size_t>(contents.status.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return fail(errno);
    if (got == 0) return contents;
    contents.bytes.append(buffer, static_cast<size_t>(got));
  }
}

int ReplaceFileContents(const std::string& host_path, std::string_view bytes) {
  const std::string temporary = host_path + std::string(kReplacementSuffix);
  // Made before anything changes: nothing may run out of memory once the rename is done.
  const std::string folder = FolderOf(host_path);
  struct stat old_file;
  const bool existed = ::stat(host_path.c_str(), &old_file) == 0;
  // A stale temporary file of a killed writer is replaced here: O_TRUNC, never O_EXCL.
  UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666));
  if (!fd.valid()) return errno;
  auto fail = [&](int error_number) {
    fd.Reset();
    ::unlink(temporary.c_str());
    return error_number;
  };
  if (existed && ::fchmod(fd.get(), old_file.st_mode & 07777) != 0) return fail(errno);
  size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t put = ::write(fd.get(), bytes.data() + written, bytes.size() - written);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return fail(errno);
    written += static_cast<size_t>(put);
  }
  if (::fsync(fd.get()) != 0 && errno != EINVAL) return fail(errno);
  if (!fd.Close()) return fail(errno);
  if (::rename(temporary.c_str(), host_path.c_str()) != 0) return fail(errno);
  return SyncFolder(folder);
}

}  // namespace kst::host
