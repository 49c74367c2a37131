// File attributes: GetFileAttributesA and SetFileAttributesA, and the machine's side store of
// the attributes a host file system cannot keep.
//
// Read-only of a file is the host's owner-write bit, so the host enforces it for every program.
// Hidden, system and archive of files, and all four of folders (a folder without its write bit
// could not take new files, which a read-only folder on Windows still does), live in a small
// store in the machine folder: one line per file whose attributes differ from the default
// (archive for a file, none for a folder), keyed by host path and checked against the file's
// inode, so a file replaced behind the layer's back does not inherit a stale entry.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>

#include "files/files_internal.h"
#include "host/atomic_file.h"
#include "host/exception_guard.h"
#include "host/host_error.h"
#include "host/text_lines.h"
#include "host/unique_fd.h"
#include "kstwin/files.h"
#include "machine/machine.h"

namespace kst {

namespace {

constexpr DWORD kFileStoredBits = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;
constexpr DWORD kFolderStoredBits = kFileStoredBits | FILE_ATTRIBUTE_READONLY;

struct StoredAttributes {
  DWORD bits = 0;
  uint64_t device = 0;
  uint64_t inode = 0;
};

// The side store of one machine, cached in memory and read again whenever its file changes.
class AttributeStore {
public:
  // The stored attributes of an existing file, or nothing when it has the default ones.
  std::optional<DWORD> Lookup(const std::string& host_path, const HostFileInfo& info) {
    std::lock_guard guard(lock_);
    RefreshNoLock();
    auto found = entries_.find(host_path);
    if (found == entries_.end()) return std::nullopt;
    if (found->second.inode != info.inode || found->second.device != info.device) return std::nullopt;
    return found->second.bits;
  }

  // Records the attributes of an existing file; the default ones leave no entry.
  DWORD Store(const std::string& host_path, const HostFileInfo& info, DWORD bits, DWORD default_bits) {
    const std::optional<DWORD> current = Lookup(host_path, info);
    if (current ? *current == bits : bits == default_bits) return ERROR_SUCCESS;
    return Update([&](Entries& entries) {
      if (bits == default_bits) {
        entries.erase(host_path);
      } else {
        entries[host_path] = StoredAttributes{bits, info.device, info.inode};
      }
    });
  }

  // Drops the entries of a path and of everything under it.
  void Forget(const std::string& host_path) {
    if (!HasEntriesUnder(host_path)) return;
    Update([&](Entries& entries) {
      for (auto it = entries.begin(); it != entries.end();) {
        it = IsAtOrUnder(it->first, host_path) ? entries.erase(it) : std::next(it);
      }
    });
  }

  // Carries the entries of a path and of everything under it to a new path.
  void Move(const std::string& from, const std::string& to) {
    if (!HasEntriesUnder(from) && !HasEntriesUnder(to)) return;
    Update([&](Entries& entries) {
      Entries moved;
      for (auto it = entries.begin(); it != entries.end();) {
        if (IsAtOrUnder(it->first, to)) {
          it = entries.erase(it);  // whatever stood at the target is gone
        } else if (IsAtOrUnder(it->first, from)) {
          moved[to + it->first.substr(from.size())] = it->second;
          it = entries.erase(it);
        } else {
          ++it;
        }
      }
      entries.merge(moved);
    });
  }

private:
  using Entries = std::map<std::string, StoredAttributes>;

  static bool IsAtOrUnder(const std::string& path, const std::string& folder) {
    return path.compare(0, folder.size(), folder) == 0 &&
           (path.size() == folder.size() || path[folder.size()] == '/');
  }

  bool HasEntriesUnder(const std::string& host_path) {
    std::lock_guard guard(lock_);
    RefreshNoLock();
    for (auto it = entries_.lower_bound(host_path); it != entries_.end(); ++it) {
      if (it->first.compare(0, host_path.size(), host_path) != 0) break;
      if (IsAtOrUnder(it->first, host_path)) return true;
    }
    return false;
  }

  static std::string StoreFile() { return Machine::Current().Root() + "/file_attributes.txt"; }

  // Reads the store again when it is another file or has changed since it was read.
  void RefreshNoLock() {
    const std::string file = StoreFile();
    struct stat host;
    if (stat(file.c_str(), &host) != 0) {
      entries_.clear();
      cached_file_ = file;
      cached_inode_ = 0;
      return;
    }
    if (file == cached_file_ && host.st_ino == cached_inode_ && host.st_size == cached_size_ &&
        host.st_mtim.tv_sec == cached_time_.tv_sec && host.st_mtim.tv_nsec == cached_time_.tv_nsec) {
      return;
    }
    entries_ = Parse(file);
    cached_file_ = file;
    cached_inode_ = host.st_ino;
    cached_size_ = host.st_size;
    cached_time_ = host.st_mtim;
  }

  // One line per entry: "<attributes hex> <device> <inode> <host path>". NOTE: read and written
  // without iostreams, which would swallow a failed allocation and hand back part of the store.
  // A missing store is empty; one that cannot be read throws rather than pass for a shorter one,
  // whose entries the next change would drop.
  static Entries Parse(const std::string& file) {
    Entries entries;
    const host::FileContents contents = host::ReadFileContents(file);
    if (contents.error != 0 && contents.error != ENOENT) {
      throw std::system_error(contents.error, std::generic_category());
    }
    for (host::TextLines lines(contents.bytes, host::CarriageReturn::Kept); lines.Next();) {
      const std::string_view line = lines.text();
      StoredAttributes stored;
      const char* cursor = line.data();
      const char* const stop = line.data() + line.size();
      auto field = [&](auto& value, int base) {
        const auto [next, error] = std::from_chars(cursor, stop, value, base);
        if (error != std::errc() || next == stop || *next != ' ') return false;
        cursor = next + 1;
        return true;
      };
      // A damaged line only loses its own entry.
      if (!field(stored.bits, 16) || !field(stored.device, 10) || !field(stored.inode, 10)) continue;
      if (cursor < stop && *cursor == '/') entries.emplace(std::string(cursor, stop), stored);
    }
    return entries;
  }

  static std::string Serialise(const Entries& entries) {
    std::string bytes;
    char numbers[64];
    for (const auto& [path, stored] : entries) {
      if (path.find('\n') != std::string::npos) continue;
      const int length = std::snprintf(
          numbers, sizeof numbers, "%lx %llu %llu ", static_cast<unsigned long>(stored.bits),
          static_cast<unsigned long long>(stored.device), static_cast<unsigned long long>(stored.inode));
      bytes.append(numbers, static_cast<size_t>(length));
      bytes += path;
      bytes += '\n';
    }
    return bytes;
  }

  // Changes the store under its lock file, from its current content, and replaces it whole
  // through the layer's atomic writer, so a killed writer leaves the old store or the new one.
  // Everything that needs memory happens before the store changes.
  template <class Change>
  DWORD Update(Change change) {
    const std::string file = StoreFile();
    host::FileLock file_lock(file + ".lock", host::LockMode::Exclusive);
    if (!file_lock.held()) return ErrorFromErrno(file_lock.error());
    std::lock_guard guard(lock_);
    cached_file_.clear();  // read it again: another process may have changed it
    RefreshNoLock();
    Entries entries = entries_;
    change(entries);
    const std::string bytes = Serialise(entries);
    if (const int error = host::ReplaceFileContents(file, bytes); error != 0) return ErrorFromErrno(error);
    entries_.swap(entries);  // what was written; the next look reads the file again anyway
    cached_file_.clear();
    return ERROR_SUCCESS;
  }

  std::mutex lock_;
  Entries entries_;
  std::string cached_file_;
  ino_t cached_inode_ = 0;
  off_t cached_size_ = 0;
  struct timespec cached_time_ {};
};

AttributeStore& Store() {
  static AttributeStore* store = new AttributeStore;  // lives until exit, also for late closers
  return *store;
}

}  // namespace

DWORD AttributesOfHostFile(const std::string& host_path, const HostFileInfo& info) {
  DWORD attributes = 0;
  if (info.is_directory) {
    attributes = FILE_ATTRIBUTE_DIRECTORY | Store().Lookup(host_path, info).value_or(0);
  } else {
    attributes = Store().Lookup(host_path, info).value_or(FILE_ATTRIBUTE_ARCHIVE) & kFileStoredBits;
    if (HostIsReadOnly(info)) attributes |= FILE_ATTRIBUTE_READONLY;
  }
  // FILE_ATTRIBUTE_NORMAL stands for "no attributes" and is only ever reported alone.
  return attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
}

DWORD SetAttributesOfHostFile(const std::string& host_path, DWORD attributes) {
  std::optional<HostFileInfo> info = StatHost(host_path);
  if (!info) return ErrorFromErrno(errno);
  if (info->is_directory) {
    return Store().Store(host_path, *info, attributes & kFolderStoredBits, 0);
  }
  // The store first: it is the step that needs memory, and it changes all or nothing.
  const std::optional<DWORD> previous = Store().Lookup(host_path, *info);
  const DWORD error = Store().Store(host_path, *info, attributes & kFileStoredBits, FILE_ATTRIBUTE_ARCHIVE);
  if (error != ERROR_SUCCESS) return error;
  const bool read_only = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  if (read_only != HostIsReadOnly(*info)) {
    const mode_t mode = static_cast<mode_t>(info->mode & 07777);
    const mode_t wanted = read_only ? (mode & ~static_cast<mode_t>(0222)) : (mode | S_IWUSR);
    if (chmod(host_path.c_str(), wanted) != 0) {
      const DWORD chmod_error = ErrorFromErrno(errno);
      (void)Store().Store(host_path, *info, previous.value_or(FILE_ATTRIBUTE_ARCHIVE),
                          FILE_ATTRIBUTE_ARCHIVE);
      return chmod_error;
    }
  }
  return ERROR_SUCCESS;
}

// NOTE: these follow a change that has already happened on the host; out of memory, an entry
// stays behind, which the inode check keeps from applying to another file.
void ForgetStoredAttributes(const std::string& host_path) noexcept {
  try {
    Store().Forget(host_path);
  } catch (...) {
  }
}

void MoveStoredAttributes(const std::string& from_host_path, const std::string& to_host_path) noexcept {
  try {
    Store().Move(from_host_path, to_host_path);
  } catch (...) {
  }
}

}  // namespace kst

extern "C" {

KSTWIN_API DWORD WINAPI GetFileAttributesA(LPCSTR lpFileName) {
  return kst::host::GuardedCall(INVALID_FILE_ATTRIBUTES, [&]() -> DWORD {
    const kst::ResolvedName name = kst::ResolveWindowsName(lpFileName);
    if (name.error != ERROR_SUCCESS) {
      SetLastError(name.error);
      return INVALID_FILE_ATTRIBUTES;
    }
    if (!name.exists) {
      SetLastError(kst::MissingNameError(name));
      return INVALID_FILE_ATTRIBUTES;
    }
    return kst::AttributesOfHostFile(name.host, name.info);
  });
}

KSTWIN_API BOOL WINAPI SetFileAttributesA(LPCSTR lpFileName, DWORD dwFileAttributes) {
  return kst::host::GuardedCall(FALSE, [&]() -> BOOL {
    const kst::ResolvedName name = kst::ResolveWindowsName(lpFileName);
    if (name.error != ERROR_SUCCESS) {
      SetLastError(name.error);
      return FALSE;
    }
    if (!name.exists) {
      SetLastError(kst::MissingNameError(name));
      return FALSE;
    }
    const DWORD error = kst::SetAttributesOfHostFile(name.host, dwFileAttributes);
    if (error != ERROR_SUCCESS) {
      SetLastError(error);
      return FALSE;
    }
    return TRUE;
  });
}

}  // extern "C"
