#include "host/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <memory>
#include <utility>

#include "host/thread_identity.h"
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

// The process of a temporary file's writer part "<process>-<number>" (out), 0 for the form
// without one (""). False when writer is neither.
bool WriterProcessOf(std::string_view writer, pid_t* process) {
  *process = 0;
  if (writer.empty()) return true;
  long number = 0;
  const char* const end = writer.data() + writer.size();
  const auto [dash, failed] = std::from_chars(writer.data(), end, number);
  if (failed != std::errc() || dash == end || *dash != '-' || number <= 0) return false;
  unsigned long count = 0;
  const auto [rest, count_failed] = std::from_chars(dash + 1, end, count);
  if (count_failed != std::errc() || rest != end) return false;
  *process = static_cast<pid_t>(number);
  return true;
}

// True when a folder entry is a temporary file of target_name: "<target_name>.kstwin-new" (the
// form without a writer) or "<target_name>.<process>-<number>.kstwin-new". out: its writer's
// process, 0 for the first form.
bool IsTemporaryOf(std::string_view entry, std::string_view target_name, pid_t* process) {
  if (entry.size() < target_name.size() + kReplacementSuffix.size()) return false;
  if (entry.substr(0, target_name.size()) != target_name) return false;
  if (entry.substr(entry.size() - kReplacementSuffix.size()) != kReplacementSuffix) return false;
  std::string_view writer =
      entry.substr(target_name.size(), entry.size() - target_name.size() - kReplacementSuffix.size());
  if (!writer.empty()) {
    if (writer.front() != '.') return false;
    writer.remove_prefix(1);
    if (writer.empty()) return false;
  }
  return WriterProcessOf(writer, process);
}

// True when a temporary file of this writer's process cannot belong to a replacement still
// running: the process has ended (or there is none). A process of that number that runs is asked
// no further: the file of an ended writer whose number a new process got stays until that one
// ends too. Where the host's process table cannot be read, no writer counts as ended.
bool WriterEnded(pid_t process) {
  return process == 0 || !sync::IsAlive(sync::ThreadIdentity{process, process, 0});
}

// A temporary file name of this process that no other replacement of it has used.
std::string NextTemporaryName(const std::string& host_path) {
  static std::atomic<unsigned long> g_replacements{0};
  return host_path + "." + std::to_string(::getpid()) + "-" + std::to_string(++g_replacements) +
         std::string(kReplacementSuffix);
}

// Syncs a folder, so a rename in it is on the disk.
int SyncFolder(const std::string& folder) {
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return errno;
  // Some file systems cannot sync a folder; the rename is then as durable as they make it.
  if (::fsync(fd.get()) != 0 && errno != EINVAL && errno != EROFS) return errno;
  return 0;
}

// Calls visit(path, writer's process) for each temporary file of host_path in its folder.
template <typename Visit>
void ForEachTemporaryOf(const std::string& host_path, Visit&& visit) {
  const std::string folder = FolderOf(host_path);
  const size_t slash = host_path.rfind('/');
  const std::string_view name = slash == std::string::npos ? std::string_view(host_path)
                                                           : std::string_view(host_path).substr(slash + 1);
  const std::unique_ptr<DIR, int (*)(DIR*)> entries(::opendir(folder.c_str()), ::closedir);
  if (!entries) return;
  while (const dirent* entry = ::readdir(entries.get())) {
    pid_t process = 0;
    if (IsTemporaryOf(entry->d_name, name, &process)) visit(folder + "/" + entry->d_name, process);
  }
}

}  // namespace

std::vector<std::string> ReplacementTemporariesOf(const std::string& host_path) {
  std::vector<std::string> found;
  ForEachTemporaryOf(host_path, [&](const std::string& path, pid_t) { found.push_back(path); });
  return found;
}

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
  // Made before anything changes: nothing may run out of memory once the rename is done.
  const std::string folder = FolderOf(host_path);
  // Left by writers killed before their rename.
  ForEachTemporaryOf(host_path, [](const std::string& path, pid_t process) {
    if (WriterEnded(process)) ::unlink(path.c_str());
  });
  struct stat old_file;
  const bool existed = ::stat(host_path.c_str(), &old_file) == 0;
  // O_EXCL: the file is this replacement's alone. A name taken (a file left by an ended process
  // whose number this one got) is passed over.
  std::string temporary;
  UniqueFd fd;
  for (int attempt = 0; attempt < 8 && !fd.valid(); ++attempt) {
    temporary = NextTemporaryName(host_path);
    fd = UniqueFd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
    if (!fd.valid() && errno != EEXIST) return errno;
  }
  if (!fd.valid()) return EEXIST;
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
