// The hive file of a machine. Writers take "<hive>.lock" exclusively (flock), work on a copy of
// the hive, replace the file atomically and then count the write in the lock file's first eight
// bytes. Readers take no file lock: the rename shows them the old file or the new one, never a
// part, so they never wait for a writer's disk flush. A reader parses the file again only when
// the write count or the file (inode, size, change and modification times) differs from what it
// parsed last; either alone could miss a change: the count misses edits by other programs, the
// file's identity misses a write within one timestamp tick that reuses the freed inode.
//
// NOTE: unlike the INI files' parsed-file cache, this one has no settle window (a parse kept only
// once the file has been left alone for a while). The window is for files that programs outside
// the layer rewrite in place, which INI files are made for; every road that changes the hive (the
// registry calls, kstmachine import, a machine's start-up) comes through WriteHive, which counts,
// and its replacement always makes a new inode, so identity and count never both miss a change.
// Only a hand edit of registry.reg in place, keeping its size, within one timestamp tick of a read
// would go unseen; a window would cost every process a full parse of the hive on each call for
// two seconds after every write.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <shared_mutex>

#include "host/atomic_file.h"
#include "host/file_change.h"
#include "host/unique_fd.h"
#include "registry/registry_hive.h"

namespace kst::registry {

namespace {

using host::FileIdentity;
using host::IdentityOf;
using host::kUnknownWrites;
using host::OpenCountFile;
using host::ReadWriteCount;
using host::WriteWriteCount;

// The parsed hive of the machine last used, and what it was parsed from.
struct CachedHive {
  std::string path;
  Hive hive;
  FileIdentity identity;
  uint64_t writes = 0;        // the lock file's write count when the file was read
  host::UniqueFd count_file;  // the lock file, to read the write count
  bool valid = false;
};

// Guards the cache: readers share it, a reload or a writer's new hive takes it alone (briefly:
// never across a disk flush). Never held while calling into the machine (Machine::Current() may
// create a machine, which writes a hive).
std::shared_mutex g_cache_mutex;
CachedHive g_cache;
// Serialises the writers of this process before they take the file lock.
std::mutex g_writer_mutex;

std::string LockPathOf(const std::string& hive_path) {
  return hive_path + ".lock";
}

// True when the cache holds the hive in path as the file stands. NoLock: the caller holds
// g_cache_mutex, shared or alone.
bool CacheIsCurrentNoLock(const std::string& path) {
  if (!g_cache.valid || g_cache.path != path) return false;
  const uint64_t writes = ReadWriteCount(g_cache.count_file);
  if (writes == kUnknownWrites || writes != g_cache.writes) return false;
  struct stat status;
  if (::stat(path.c_str(), &status) != 0) return false;
  return IdentityOf(status) == g_cache.identity;
}

HiveStatus StoreFailure(LONG code, std::string failure) {
  return HiveStatus{code, std::move(failure), FailureKind::Store};
}

enum class Missing { Fails, StartsEmpty };

// Reads and parses the hive in path into the cache. On failure the cache is left invalid;
// with Missing::StartsEmpty a missing hive is no failure (the cache stays invalid too: the next
// call must not take an empty hive for the file). NoLock: the caller holds g_cache_mutex alone.
HiveStatus ReloadNoLock(const std::string& path, Missing missing) {
  g_cache.valid = false;
  g_cache.hive = Hive{};
  // Read before the file: a write counted later makes the next call read again.
  host::UniqueFd count_file = OpenCountFile(LockPathOf(path));
  const uint64_t writes = ReadWriteCount(count_file);

  const host::FileContents file = host::ReadFileContents(path);
  if (file.error == ENOENT) {
    if (missing == Missing::StartsEmpty) return {};
    return StoreFailure(ERROR_BADDB, "the registry hive " + path + " is missing");
  }
  if (file.error != 0) {
    return StoreFailure(ERROR_REGISTRY_IO_FAILED,
                        "cannot read the registry hive " + path + ": " + std::strerror(file.error));
  }
  ParsedText parsed = ParseRegistryText(file.bytes, TextKind::Hive);
  if (parsed.error_line != 0) {
    return StoreFailure(ERROR_REGISTRY_CORRUPT, "the registry hive " + path + " is damaged at line " +
                                                    std::to_string(parsed.error_line) + ": " + parsed.error);
  }
  Hive hive = BuildHive(parsed);
  g_cache.path = path;
  g_cache.hive = std::move(hive);
  g_cache.identity = IdentityOf(file.status);
  g_cache.writes = writes;
  g_cache.count_file = std::move(count_file);
  g_cache.valid = true;
  return {};
}

// Makes the cache current, reloading under the exclusive lock when needed. Leaves *shared held
// on success and on failure.
HiveStatus MakeCacheCurrent(const std::string& path, Missing missing,
                            std::shared_lock<std::shared_mutex>* shared) {
  if (CacheIsCurrentNoLock(path)) return {};
  shared->unlock();
  HiveStatus status;
  {
    std::unique_lock alone(g_cache_mutex);
    if (!CacheIsCurrentNoLock(path)) {
      try {
        status = ReloadNoLock(path, missing);
      } catch (...) {
        g_cache.valid = false;
        g_cache.hive = Hive{};
        throw;
      }
    }
  }
  shared->lock();
  return status;
}

}  // namespace

HiveStatus ReadHive(const std::string& hive_path, const std::function<LONG(const Hive& hive)>& read) {
  std::shared_lock shared(g_cache_mutex);
  // A change between the reload and the shared lock is read on the next call: the hive read here
  // was whole and current when it was parsed. Only another hive loaded meanwhile (a thread of
  // another machine) makes this one load again.
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (HiveStatus status = MakeCacheCurrent(hive_path, Missing::Fails, &shared);
        status.kind != FailureKind::None) {
      return status;
    }
    if (g_cache.valid && g_cache.path == hive_path)
      return HiveStatus{read(g_cache.hive), {}, FailureKind::None};
  }
  return StoreFailure(ERROR_REGISTRY_IO_FAILED,
                      "the registry hive " + hive_path + " kept changing while it was read");
}

HiveStatus WriteHive(const std::string& hive_path, HiveStart start,
                     const std::function<LONG(Hive& hive, bool* changed)>& write) {
  std::lock_guard writers(g_writer_mutex);
  const host::FileLock lock(LockPathOf(hive_path), host::LockMode::Exclusive);
  if (!lock.held()) {
    return StoreFailure(ERROR_REGISTRY_IO_FAILED,
                        "cannot lock " + LockPathOf(hive_path) + ": " + std::strerror(lock.error()));
  }

  // The work copy: readers go on with the cached hive while this one is changed and written.
  Hive work;
  if (start == HiveStart::Empty) {
    EnsureAliasTargets(work);
  } else {
    std::shared_lock shared(g_cache_mutex);
    const Missing missing = start == HiveStart::FromFileOrEmpty ? Missing::StartsEmpty : Missing::Fails;
    if (HiveStatus status = MakeCacheCurrent(hive_path, missing, &shared); status.kind != FailureKind::None) {
      return status;
    }
    if (g_cache.valid && g_cache.path == hive_path) {
      work = g_cache.hive;
    } else {
      EnsureAliasTargets(work);  // no hive yet, and the caller starts one
    }
  }

  bool changed = false;
  const LONG code = write(work, &changed);
  if (code != ERROR_SUCCESS || !changed) return HiveStatus{code, {}, FailureKind::None};
  EnsureAliasTargets(work);
  work.RefreshOrder();
  const std::string text = FormatRegistryText(work, TextKind::Hive);
  host::UniqueFd count_file = OpenCountFile(LockPathOf(hive_path));
  std::string cached_path = hive_path;

  struct stat status;
  const bool existed = ::stat(hive_path.c_str(), &status) == 0;
  const FileIdentity old_identity = existed ? IdentityOf(status) : FileIdentity{};
  if (const int error = host::ReplaceFileContents(hive_path, text); error != 0) {
    // Only the folder's flush can fail after the rename; then the new hive is what every process
    // reads, and the change stands.
    const bool replaced =
        existed && ::stat(hive_path.c_str(), &status) == 0 && !(IdentityOf(status) == old_identity);
    if (!replaced) {
      return HiveStatus{ERROR_REGISTRY_IO_FAILED,
                        "cannot write the registry hive " + hive_path + ": " + std::strerror(error),
                        FailureKind::Write};
    }
  }
  // The new file is in place: from here on nothing may fail or allocate.
  const uint64_t before = ReadWriteCount(count_file);
  const bool counted = before != kUnknownWrites;
  if (counted) WriteWriteCount(count_file, before + 1);
  const bool known = ::stat(hive_path.c_str(), &status) == 0 && counted;

  std::unique_lock alone(g_cache_mutex);
  g_cache.path.swap(cached_path);
  g_cache.hive = std::move(work);
  g_cache.identity = known ? IdentityOf(status) : FileIdentity{};
  g_cache.writes = before + 1;
  g_cache.count_file = std::move(count_file);
  g_cache.valid = known;
  return {};
}

}  // namespace kst::registry
