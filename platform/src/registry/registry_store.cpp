// The hive file of a machine. Writers take "<hive>.lock" exclusively (flock), work on a copy of
// the hive, replace the file atomically and then count the write in the lock file's first eight
// bytes. Readers take no file lock: the rename shows them the old file or the new one, never a
// part, so they never wait for a writer's disk flush. Each process keeps the hive it parsed last
// in the layer's parsed-file cache (host/parsed_file_cache.h), with its rule for when a parse
// still stands for the file, and a writer puts the hive it wrote there.
//
// NOTE: unlike the INI files, the hive is judged without the settle window (a parse kept only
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
#include <memory>
#include <mutex>

#include "host/atomic_file.h"
#include "host/file_change.h"
#include "host/parsed_file_cache.h"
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

using SharedHive = std::shared_ptr<const Hive>;

// The parsed hive of the machine last used.
host::ParsedFileCache<Hive> g_cache(host::FileChanges::OnlyCounted, 1);

// Serialises the loads of this process, so that threads finding the hive changed parse it once
// between them. Never held while calling into the machine (Machine::Current() may create a
// machine, which writes a hive).
std::mutex g_load_mutex;
// Serialises the writers of this process before they take the file lock.
std::mutex g_writer_mutex;

std::string LockPathOf(const std::string& hive_path) {
  return hive_path + ".lock";
}

HiveStatus StoreFailure(LONG code, std::string failure) {
  return HiveStatus{code, std::move(failure), FailureKind::Store};
}

enum class Missing { Fails, StartsEmpty };

// The hive in path as the file stands (*hive), from the cache or read and parsed into it. With
// Missing::StartsEmpty a missing hive is no failure, and *hive is nullptr (nothing is kept: the
// next call must not take an empty hive for the file).
HiveStatus LoadHive(const std::string& path, Missing missing, SharedHive* hive) {
  if ((*hive = g_cache.Find(path))) return {};
  std::lock_guard load(g_load_mutex);
  if ((*hive = g_cache.Find(path))) return {};
  host::ParsedFileCacheBase::Reading reading = g_cache.BeginRead(LockPathOf(path));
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
  *hive = std::make_shared<const Hive>(BuildHive(parsed));
  g_cache.Keep(path, std::move(reading), file.status, *hive);
  return {};
}

}  // namespace

HiveStatus ReadHive(const std::string& hive_path, const std::function<LONG(const Hive& hive)>& read) {
  SharedHive hive;
  if (HiveStatus status = LoadHive(hive_path, Missing::Fails, &hive); status.kind != FailureKind::None) {
    return status;
  }
  // The hive read here was whole and current when it was parsed; a change since is read on the
  // next call.
  return HiveStatus{read(*hive), {}, FailureKind::None};
}

HiveStatus WriteHive(const std::string& hive_path, HiveStart start,
                     const std::function<LONG(Hive& hive, bool* changed)>& write) {
  std::lock_guard writers(g_writer_mutex);
  const host::FileLock lock(LockPathOf(hive_path), host::LockMode::Exclusive);
  if (!lock.held()) {
    return StoreFailure(ERROR_REGISTRY_IO_FAILED,
                        "cannot lock " + LockPathOf(hive_path) + ": " + std::strerror(lock.error()));
  }

  // The work copy: readers go on with the kept hive while this one is changed and written.
  SharedHive current;
  if (start != HiveStart::Empty) {
    const Missing missing = start == HiveStart::FromFileOrEmpty ? Missing::StartsEmpty : Missing::Fails;
    if (HiveStatus status = LoadHive(hive_path, missing, &current); status.kind != FailureKind::None) {
      return status;
    }
  }
  auto work = current ? std::make_shared<Hive>(*current) : std::make_shared<Hive>();
  if (!current) EnsureAliasTargets(*work);  // no hive yet (or an empty start): the caller starts one
  current.reset();

  bool changed = false;
  const LONG code = write(*work, &changed);
  if (code != ERROR_SUCCESS || !changed) return HiveStatus{code, {}, FailureKind::None};
  EnsureAliasTargets(*work);
  work->RefreshOrder();
  const std::string text = FormatRegistryText(*work, TextKind::Hive);
  host::UniqueFd count_file = OpenCountFile(LockPathOf(hive_path));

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
  // The new file is in place: from here on nothing may fail.
  const uint64_t before = ReadWriteCount(count_file);
  if (before != kUnknownWrites) {
    WriteWriteCount(count_file, before + 1);
    if (::stat(hive_path.c_str(), &status) == 0)
      g_cache.KeepWritten(hive_path, std::move(count_file), before + 1, status, std::move(work));
  }
  return {};
}

}  // namespace kst::registry
