// The profile reader and writer. A write takes the file's lock, reads the file, changes it in
// memory, replaces it whole through the layer's atomic writer, so a reader or a crashed writer
// never sees half a file, and counts the write in the lock file. Reads take no lock: the rename
// shows them the old file or the new one, never a part, so writers are served in turn however
// many read (a shared lock would let new readers in while a writer waits, and keep it waiting).
//
// Each process keeps the files it parsed, by path, and reuses one while its write count and its
// identity are unchanged (see the parsed-file cache below), so every process still sees the last
// write at once, and a read of an unchanged file costs one check and the section it reads, not
// the whole file. Nothing is ever held back from the file: there is no write cache.
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

#include "host/atomic_file.h"
#include "host/file_change.h"
#include "host/host_error.h"
#include "host/unique_fd.h"
#include "profile/profile_internal.h"

namespace kst::profile {

namespace {

// --- The parsed-file cache --------------------------------------------------------------------

// How long after a file's last change its parse is trusted. A program other than the layer may
// rewrite a file in place within one timestamp tick of the file system (up to two seconds on some)
// and keep its size: neither the write count nor the identity would show that. A file parsed
// less than this after its last change is parsed again on the next read, so such a write is never
// missed; a file left alone for longer is parsed once.
constexpr time_t kSettleSeconds = 2;
// Files kept per process; the one used longest ago goes first.
constexpr size_t kCachedFiles = 16;

// One parsed file and what it was parsed from.
struct CachedProfile {
  SharedDocument document;
  host::FileIdentity identity;
  uint64_t writes = 0;        // the lock file's write count before the file was read
  host::UniqueFd count_file;  // the lock file, to read the write count
  timespec read_at{};         // the file-system clock before the file was read
  uint64_t last_used = 0;
};

// Guards the cache; held only for a check or an update, never across a read or a parse.
std::mutex g_cache_mutex;
std::unordered_map<std::string, CachedProfile> g_cache;  // by host path
uint64_t g_cache_uses = 0;

CacheClock g_cache_clock;

// The clock file times are taken from (the coarse one, so a change after a reading can never
// carry an earlier time than the reading).
timespec FileClockNow() {
  if (g_cache_clock.now) return g_cache_clock.now();
  timespec now{};
  clock_gettime(CLOCK_REALTIME_COARSE, &now);
  return now;
}

// The identity of a file and the time of its last change, as the cache judges them.
struct FileJudged {
  host::FileIdentity identity;
  timespec changed{};
};

FileJudged Judge(struct stat status) {
  if (g_cache_clock.adjust_status) g_cache_clock.adjust_status(status);
  return FileJudged{host::IdentityOf(status), status.st_ctim};
}

// True when a file last changed at changed (its status-change time, which every write and every
// change of its times moves to the present) had settled when it was read at read_at.
bool SettledBefore(const timespec& changed, const timespec& read_at) {
  return changed.tv_sec + kSettleSeconds < read_at.tv_sec ||
         (changed.tv_sec + kSettleSeconds == read_at.tv_sec && changed.tv_nsec < read_at.tv_nsec);
}

// The parsed file of host_path when it is still the file as it stands, else nullptr.
SharedDocument CachedDocument(const std::string& host_path) {
  std::lock_guard guard(g_cache_mutex);
  const auto found = g_cache.find(host_path);
  if (found == g_cache.end()) return nullptr;
  CachedProfile& cached = found->second;
  struct stat info;
  const uint64_t writes = host::ReadWriteCount(cached.count_file);
  if (writes == host::kUnknownWrites || writes != cached.writes || ::stat(host_path.c_str(), &info) != 0) {
    g_cache.erase(found);
    return nullptr;
  }
  const FileJudged now = Judge(info);
  if (!(now.identity == cached.identity) || !SettledBefore(now.changed, cached.read_at)) {
    g_cache.erase(found);
    return nullptr;
  }
  cached.last_used = ++g_cache_uses;
  return cached.document;
}

// Keeps a file just parsed for later reads.
void RememberDocument(const std::string& host_path, CachedProfile parsed) {
  std::lock_guard guard(g_cache_mutex);
  if (g_cache.size() >= kCachedFiles && g_cache.find(host_path) == g_cache.end()) {
    const auto oldest = std::min_element(g_cache.begin(), g_cache.end(), [](const auto& a, const auto& b) {
      return a.second.last_used < b.second.last_used;
    });
    g_cache.erase(oldest);
  }
  parsed.last_used = ++g_cache_uses;
  g_cache.insert_or_assign(host_path, std::move(parsed));
}

SharedDocument EmptyDocument() {
  static const SharedDocument empty = std::make_shared<const ProfileDocument>();
  return empty;
}

}  // namespace

// --- The reader and the writer ----------------------------------------------------------------

CacheClock SetCacheClock(CacheClock clock) {
  std::lock_guard guard(g_cache_mutex);
  g_cache.clear();
  std::swap(g_cache_clock, clock);
  return clock;
}

ProfileSnapshot ReadProfile(LPCSTR file_name) {
  ProfileSnapshot snapshot;
  snapshot.document = EmptyDocument();
  const ProfileLocation location = LocateProfile(file_name);
  if (!location.status.ok()) {
    snapshot.status = location.status;
    return snapshot;
  }
  if (SharedDocument cached = CachedDocument(location.host)) {
    snapshot.document = std::move(cached);
    return snapshot;
  }
  // The count and the clock before the file: a write after them makes the next read parse again.
  // A writer renames before it counts, so the file read is never older than the count says (at
  // worst newer, which only costs the next read a parse).
  CachedProfile parsed;
  parsed.count_file = host::OpenCountFile(ProfileLockFile(location.host));
  parsed.writes = host::ReadWriteCount(parsed.count_file);
  parsed.read_at = FileClockNow();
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
  if (parsed.writes != host::kUnknownWrites) {
    parsed.document = snapshot.document;
    parsed.identity = Judge(file.file_status).identity;
    RememberDocument(location.host, std::move(parsed));
  }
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
