// The profile reader and writer. A write takes the file's lock, reads the file, changes it in
// memory, replaces it whole through the layer's atomic writer, so a reader or a crashed writer
// never sees half a file, and counts the write in the lock file. Reads take no lock: the rename
// shows them the old file or the new one, never a part, so writers are served in turn however
// many read (a shared lock would let new readers in while a writer waits, and keep it waiting).
//
// Each process keeps the files it parsed, by path, and reuses one while the layer's rule for
// parsed files holds (host/parsed_file_cache.h), so every process still sees the last
// write at once, and a read of an unchanged file costs one check and the section it reads, not
// the whole file. Nothing is ever held back from the file: there is no write cache.
#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "host/atomic_file.h"
#include "host/file_change.h"
#include "host/host_error.h"
#include "host/parsed_file_cache.h"
#include "host/unique_fd.h"
#include "profile/profile_internal.h"

namespace kst::profile {

namespace {

// --- The parsed-file cache --------------------------------------------------------------------

// Files kept per process; the one used longest ago goes first. INI files are made for editing by
// hand and by other programs, so the settle window applies.
constexpr size_t kCachedFiles = 16;

host::ParsedFileCache<ProfileDocument> g_cache(host::FileChanges::AnyProgram, kCachedFiles);

SharedDocument EmptyDocument() {
  static const SharedDocument empty = std::make_shared<const ProfileDocument>();
  return empty;
}

}  // namespace

// --- The reader and the writer ----------------------------------------------------------------

CacheClock SetCacheClock(CacheClock clock) {
  return g_cache.SetClock(clock);
}

ProfileSnapshot ReadProfile(LPCSTR file_name) {
  ProfileSnapshot snapshot;
  snapshot.document = EmptyDocument();
  const ProfileLocation location = LocateProfile(file_name);
  if (!location.status.ok()) {
    snapshot.status = location.status;
    return snapshot;
  }
  if (SharedDocument cached = g_cache.Find(location.host)) {
    snapshot.document = std::move(cached);
    return snapshot;
  }
  // A writer renames before it counts, so the file read is never older than the count says (at
  // worst newer, which only costs the next read a parse).
  host::ParsedFileCacheBase::Reading reading = g_cache.BeginRead(ProfileLockFile(location.host));
  ProfileBytes file = ReadProfileBytesNoLock(location.host);
  if (!file.status.ok()) {
    snapshot.status = file.status;
    return snapshot;
  }
  if (!file.exists) {
    snapshot.status.error = ERROR_FILE_NOT_FOUND;
    return snapshot;
  }
  snapshot.document = std::make_shared<const ProfileDocument>(ProfileDocument::Parse(file.bytes));
  g_cache.Keep(location.host, std::move(reading), file.file_status, snapshot.document);
  return snapshot;
}

// Applies edit to the profile a call names under the exclusive lock and writes the result back
// when edit reports a change. An edit that changes nothing writes nothing, so deleting from a
// missing file succeeds without creating it. Stale temporary files of writers killed before
// their rename are removed by this write.
ProfileStatus ModifyProfile(LPCSTR file_name, const std::function<bool(ProfileDocument&)>& edit) {
  LockedProfile locked;
  LockProfile(file_name, locked);
  if (!locked.status.ok()) return locked.status;
  if (!locked.lock->held()) return ProfileStatus{ErrorFromErrno(locked.lock->error())};
  const ProfileBytes file = ReadProfileBytesNoLock(locked.host);
  if (!file.status.ok()) return file.status;
  ProfileDocument document = ProfileDocument::Parse(file.bytes);
  if (!edit(document)) return kProfileOk;
  // A rename would get past the read-only attribute, which Windows honours for profiles.
  if (file.exists && (file.file_status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
    return ProfileStatus{ERROR_ACCESS_DENIED};
  }
  const host::UniqueFd count_file = host::OpenCountFile(ProfileLockFile(locked.host));
  if (const int error = host::ReplaceFileContents(locked.host, document.Serialize()); error != 0) {
    return ProfileStatus{WriteErrorFromErrno(error)};
  }
  // Counted under the lock, so a reader sees the new file and the new count together.
  const uint64_t before = host::ReadWriteCount(count_file);
  if (before != host::kUnknownWrites) host::WriteWriteCount(count_file, before + 1);
  return kProfileOk;
}

}  // namespace kst::profile
