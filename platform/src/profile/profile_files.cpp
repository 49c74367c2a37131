// The host file of a profile and its lock: where the file a profile call names is, the lock that
// serialises its writers, and the reading of its bytes.
//
// The lock files live in the machine's run folder (run/profile-locks), not beside the INI file, so
// that folders stay as Windows would leave them (an INI file on a read-only medium can still be
// read, and a folder whose INI file was deleted can be removed).
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

#include "host/atomic_file.h"
#include "host/host_error.h"
#include "machine/machine.h"
#include "machine/names.h"
#include "machine/paths.h"
#include "profile/profile_internal.h"

namespace kst::profile {

namespace {

// host with every symbolic link in it resolved, so that all names of one file (C:\ and a Z: path
// through a linked folder, say) lead to one path, one lock and one parse. A file not made yet is
// resolved through its folder; a path whose folder is missing stays as it is (writes to it fail).
// NOTE: a link in the last component is written through, not replaced by a file; a link that
// leads nowhere is replaced, as its folder's other files would be.
std::string ResolveLinks(const std::string& host) {
  char resolved[PATH_MAX];
  if (realpath(host.c_str(), resolved)) return resolved;
  const size_t slash = host.rfind('/');
  if (slash == std::string::npos || slash == 0) return host;
  if (!realpath(host.substr(0, slash).c_str(), resolved)) return host;
  const std::string folder = resolved;
  return (folder == "/" ? "" : folder) + host.substr(slash);
}

}  // namespace

// NOTE: a name without any path (no backslash, slash or drive colon) is a file of the Windows
// directory, not of the current directory, as every Windows documents for the profile
// functions; NULL means WIN.INI (documented for GetPrivateProfileSectionNames, used for all).
ProfileLocation LocateProfile(LPCSTR file_name) {
  ProfileLocation location;
  std::string windows_path;
  if (!file_name) {
    windows_path = WinIniPath();
  } else if (std::string_view(file_name).find_first_of("\\/:") == std::string_view::npos) {
    windows_path = Machine::Current().WindowsDirectory() + "\\" + file_name;
  } else {
    windows_path = file_name;
  }
  const HostPath host = ToHostPath(windows_path);
  if (!host) {
    location.status.error = host.error == PathError::NoDrive ? ERROR_PATH_NOT_FOUND : ERROR_INVALID_NAME;
    return location;
  }
  location.host = ResolveLinks(host.host);
  return location;
}

DWORD WriteErrorFromErrno(int error_number) {
  switch (error_number) {
    case ENOENT:
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;  // the folder of the file does not exist
    case EFBIG:
    case EDQUOT:
    case ENOSPC:
      return ERROR_DISK_FULL;
    default:
      return ErrorFromErrno(error_number);
  }
}

std::string WinIniPath() {
  return Machine::Current().WindowsDirectory() + "\\WIN.INI";
}

// The lock file of a profile file: every spelling of one Windows name waits for the same lock.
// The path is folded as names are compared (beyond ASCII too) before LockFileFor hashes it.
std::string ProfileLockFile(const std::string& host_path) {
  return host::LockFileFor(Machine::Current().RunFolder() + "/profile-locks", FoldName(host_path));
}

// Finds the file a profile call names and takes its lock (waiting for it).
// The path is found again once the lock is held: two processes that create one new file under
// names differing in case both find no file before the lock, and each would create its own
// spelling (two files, each with half the writes). Under the lock the second one finds the file
// the first created. When the path now leads to a file of another lock (a link or folder made
// meanwhile), that lock is taken instead, a few times at most.
// in: file_name (as the profile call got it). out: locked.
void LockProfile(LPCSTR file_name, LockedProfile& locked) {
  constexpr int kLastAttempt = 3;
  ProfileLocation location = LocateProfile(file_name);
  for (int attempt = 0;; ++attempt) {
    if (!location.status.ok()) {
      locked.lock.reset();
      locked.status = location.status;
      return;
    }
    const std::string lock_file = ProfileLockFile(location.host);
    locked.lock.reset();
    locked.lock.emplace(lock_file, host::LockMode::Exclusive);
    ProfileLocation again = LocateProfile(file_name);
    if (!again.status.ok() || ProfileLockFile(again.host) == lock_file || attempt == kLastAttempt) {
      locked.status = again.status;
      locked.host = std::move(again.host);
      if (!locked.status.ok()) locked.lock.reset();
      return;
    }
    location = std::move(again);
  }
}

ProfileBytes ReadProfileBytesNoLock(const std::string& host_path) {
  ProfileBytes result;
  host::FileContents contents = host::ReadFileContents(host_path);
  if (contents.error == ENOENT || contents.error == ENOTDIR) return result;
  // A folder is not a profile: EISDIR is ERROR_ACCESS_DENIED, as Windows answers.
  if (contents.error != 0) {
    result.status.error = ErrorFromErrno(contents.error);
    return result;
  }
  result.exists = true;
  result.file_status = contents.status;
  result.bytes = std::move(contents.bytes);
  return result;
}

}  // namespace kst::profile
