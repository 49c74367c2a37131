// Names of files and folders: DeleteFileA, CopyFileA, MoveFileA, CreateDirectoryA and
// RemoveDirectoryA.

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#include "files/files_internal.h"
#include "handles/handles.h"
#include "host/atomic_file.h"
#include "host/exception_guard.h"
#include "host/host_error.h"
#include "kstwin/files.h"
#include "machine/machine.h"
#include "machine/paths.h"
#include "machine/short_names.h"
#include "process/programs_in_use.h"

namespace {

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

bool IsNineXMachine() {
  return !kst::IsNtFamily(kst::Machine::Current().Config().version);
}

bool SameFile(const kst::HostFileInfo& a, const kst::HostFileInfo& b) {
  return a.device == b.device && a.inode == b.inode;
}

// A file handle of the layer that closes itself.
class ScopedHandle {
public:
  explicit ScopedHandle(HANDLE handle) : handle_(handle) {}
  ~ScopedHandle() { Close(); }
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;
  HANDLE Get() const { return handle_; }
  bool Valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  void Close() {
    if (Valid()) kst::RemoveHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }

private:
  HANDLE handle_;
};

// The last component of a Windows name as written, without the trailing dots and blanks
// Windows drops ("C:\dir\New.Txt." -> "New.Txt").
std::string LastComponentAsWritten(const char* windows_name) {
  const std::string full = kst::FullWindowsPath(windows_name);
  const size_t separator = full.rfind('\\');
  return separator == std::string::npos ? full : full.substr(separator + 1);
}

// Renames without replacing an existing target; where the host cannot refuse replacement, the
// caller's earlier check stands.
int RenameNoReplace(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  return rename(from.c_str(), to.c_str());
}

// Copies the data of one open file to another. Returns ERROR_SUCCESS or the failure's error.
DWORD CopyData(int from, int to) {
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t got = read(from, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return kst::ErrorFromErrno(errno);
    }
    if (got == 0) return ERROR_SUCCESS;
    for (ssize_t put = 0; put < got;) {
      const ssize_t written = write(to, buffer + put, static_cast<size_t>(got - put));
      if (written < 0) {
        if (errno == EINTR) continue;
        return kst::ErrorFromErrno(errno);
      }
      put += written;
    }
  }
}

// Copies a file as CopyFileA does. Returns ERROR_SUCCESS or the error to report.
DWORD CopyOneFile(LPCSTR existing_name, LPCSTR new_name, BOOL fail_if_exists) {
  const kst::ResolvedName source = kst::ResolveWindowsName(existing_name);
  if (source.error != ERROR_SUCCESS) return source.error;
  if (!source.exists) return kst::MissingNameError(source);
  if (source.info.is_directory) return ERROR_ACCESS_DENIED;
  const kst::ResolvedName target = kst::ResolveWindowsName(new_name);
  if (target.error != ERROR_SUCCESS) return target.error;
  if (!target.parent_exists) return ERROR_PATH_NOT_FOUND;
  if (target.exists && target.info.is_directory) return ERROR_ACCESS_DENIED;
  // CopyFile documentation: bFailIfExists and an existing target give ERROR_FILE_EXISTS.
  if (target.exists && fail_if_exists) return ERROR_FILE_EXISTS;
  // NOTE: a file copied onto itself must not be cut to nothing first. Windows refuses it as a
  // sharing violation (the source is open without write sharing); the share markers do that
  // too, and this check keeps it so where the host cannot hold them.
  if (target.exists && SameFile(source.info, target.info)) return ERROR_SHARING_VIOLATION;

  const DWORD attributes = kst::AttributesOfHostFile(source.host, source.info);
  ScopedHandle from(kst::OpenFileHandle(existing_name, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0));
  if (!from.Valid()) return GetLastError();
  const DWORD created_attributes = attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  ScopedHandle to(kst::OpenFileHandle(new_name, GENERIC_WRITE, 0, fail_if_exists ? CREATE_NEW : CREATE_ALWAYS,
                                      created_attributes));
  if (!to.Valid()) return GetLastError();

  std::shared_ptr<kst::FileObject> reader = kst::LookupHandleAs<kst::FileObject>(from.Get());
  std::shared_ptr<kst::FileObject> writer = kst::LookupHandleAs<kst::FileObject>(to.Get());
  // A half-written copy is worse than none (the target was emptied when it was opened).
  auto remove_copy = [&]() noexcept {
    to.Close();
    unlink(writer->HostPath().c_str());
    kst::ForgetStoredAttributes(writer->HostPath());
  };
  try {
    const DWORD error = CopyData(reader->Descriptor(), writer->Descriptor());
    if (error != ERROR_SUCCESS) {
      remove_copy();
      return error;
    }
    // The copy carries the source's time of last writing and, once closed, its attributes.
    const struct timespec times[2] = {source.info.accessed, source.info.modified};
    futimens(writer->Descriptor(), times);
    to.Close();
    return kst::SetAttributesOfHostFile(writer->HostPath(), attributes);
  } catch (...) {
    remove_copy();
    throw;
  }
}

// Removes the temporary files of the layer's writers from a folder when they are all it holds.
// Returns whether the folder now holds nothing.
bool RemoveOnlyTemporaries(const std::string& host_folder) {
  std::vector<std::string> temporaries;
  DIR* dir = opendir(host_folder.c_str());
  if (dir == nullptr) return false;
  bool only_temporaries = true;
  while (dirent* entry = readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (!kst::host::IsReplacementTemporary(name)) {
      only_temporaries = false;
      break;
    }
    temporaries.emplace_back(name);
  }
  closedir(dir);
  if (!only_temporaries) return false;
  for (const std::string& name : temporaries) {
    const std::string host = host_folder + "/" + name;
    if (unlink(host.c_str()) != 0 && errno != ENOENT) return false;
  }
  return true;
}

}  // namespace

extern "C" {

// NOTE: on Windows 95/98 a file open elsewhere is deleted all the same (Windows 95/98 system
// services documentation); on NT a handle that does not share deletion keeps it
// (ERROR_SHARING_VIOLATION). Open handles go on working on the deleted file's data.
KSTWIN_API BOOL WINAPI DeleteFileA(LPCSTR lpFileName) {
  return kst::host::GuardedCall(FALSE, [&]() -> BOOL {
    const kst::ResolvedName name = kst::ResolveWindowsName(lpFileName);
    if (name.error != ERROR_SUCCESS) return Fail(name.error);
    if (!name.exists) return Fail(kst::MissingNameError(name));
    if (name.info.is_directory) return Fail(ERROR_ACCESS_DENIED);
    // DeleteFile documentation: a read-only file fails with ERROR_ACCESS_DENIED.
    if (kst::HostIsReadOnly(name.info)) return Fail(ERROR_ACCESS_DENIED);
    // Every Windows keeps the program file of a running process: ERROR_ACCESS_DENIED.
    if (kst::process::IsProgramRunning({name.info.device, name.info.inode, name.info.modified}))
      return Fail(ERROR_ACCESS_DENIED);
    {
      kst::ShareGate gate;
      if (!IsNineXMachine() && kst::ShareRefusedNoLock(name.host, kst::kAccessDelete)) {
        return Fail(ERROR_SHARING_VIOLATION);
      }
      if (unlink(name.host.c_str()) != 0) return Fail(kst::ErrorFromErrno(errno));
    }
    kst::ForgetStoredAttributes(name.host);
    return TRUE;
  });
}

KSTWIN_API BOOL WINAPI CopyFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, BOOL bFailIfExists) {
  return kst::host::GuardedCall(FALSE, [&]() -> BOOL {
    if (lpExistingFileName == nullptr || lpNewFileName == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    const DWORD previous_error = GetLastError();
    const DWORD error = CopyOneFile(lpExistingFileName, lpNewFileName, bFailIfExists);
    if (error != ERROR_SUCCESS) return Fail(error);
    SetLastError(previous_error);
    return TRUE;
  });
}

KSTWIN_API BOOL WINAPI MoveFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName) {
  return kst::host::GuardedCall(FALSE, [&]() -> BOOL {
    if (lpExistingFileName == nullptr || lpNewFileName == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    const kst::ResolvedName source = kst::ResolveWindowsName(lpExistingFileName);
    if (source.error != ERROR_SUCCESS) return Fail(source.error);
    if (!source.exists) return Fail(kst::MissingNameError(source));
    const kst::ResolvedName target = kst::ResolveWindowsName(lpNewFileName);
    if (target.error != ERROR_SUCCESS) return Fail(target.error);
    if (!target.parent_exists) return Fail(ERROR_PATH_NOT_FOUND);

    std::string target_host = target.host;
    if (target.exists) {
      if (!SameFile(source.info, target.info)) return Fail(ERROR_ALREADY_EXISTS);
      // NOTE: the lookup without regard to case found the source itself: Windows renames it to
      // the case given ("a.txt" -> "A.TXT").
      target_host = kst::HostParent(target.host) + "/" + LastComponentAsWritten(lpNewFileName);
      if (target_host == source.host) return TRUE;
    }
    {
      kst::ShareGate gate;
      if (!source.info.is_directory && kst::ShareRefusedNoLock(source.host, kst::kAccessDelete)) {
        return Fail(ERROR_SHARING_VIOLATION);
      }
      if (RenameNoReplace(source.host, target_host) == 0) {
        kst::MoveStoredAttributes(source.host, target_host);
        return TRUE;
      }
      if (errno != EXDEV) return Fail(errno == EEXIST ? ERROR_ALREADY_EXISTS : kst::ErrorFromErrno(errno));
    }
    // MoveFile documentation: a file moves to another volume, a folder does not.
    if (source.info.is_directory) return Fail(ERROR_NOT_SAME_DEVICE);
    const DWORD previous_error = GetLastError();
    DWORD error = CopyOneFile(lpExistingFileName, lpNewFileName, TRUE);
    if (error == ERROR_SUCCESS && !DeleteFileA(lpExistingFileName)) {
      // The copy stays rather than lose the only copy a caller may still need; report the failure.
      error = GetLastError();
    }
    if (error != ERROR_SUCCESS) return Fail(error);
    SetLastError(previous_error);
    return TRUE;
  });
}

KSTWIN_API BOOL WINAPI CreateDirectoryA(LPCSTR lpPathName, LPSECURITY_ATTRIBUTES lpSecurityAttributes) {
  return kst::host::GuardedCall(FALSE, [&]() -> BOOL {
    const kst::ResolvedName name = kst::ResolveWindowsName(lpPathName);
    if (name.error != ERROR_SUCCESS) return Fail(name.error);
    if (name.exists) return Fail(ERROR_ALREADY_EXISTS);
    if (!name.parent_exists) return Fail(ERROR_PATH_NOT_FOUND);
    if (mkdir(name.host.c_str(), 0777) != 0) return Fail(kst::ErrorFromErrno(errno));
    return TRUE;
  });
}

KSTWIN_API BOOL WINAPI RemoveDirectoryA(LPCSTR lpPathName) {
  return kst::host::GuardedCall(FALSE, [&]() -> BOOL {
    const kst::ResolvedName name = kst::ResolveWindowsName(lpPathName);
    if (name.error != ERROR_SUCCESS) return Fail(name.error);
    if (!name.exists) return Fail(kst::MissingNameError(name));
    if (!name.info.is_directory) return Fail(ERROR_DIRECTORY);
    if (name.host == "/" || name.host == kst::Machine::Current().DriveFolder('C')) {
      return Fail(ERROR_ACCESS_DENIED);
    }
    // NOTE: the host would remove the current directory and leave the process in a deleted
    // folder. MS-DOS and Windows 95/98 refuse it with ERROR_CURRENT_DIRECTORY; NT holds the
    // current directory open, so there it is a sharing violation.
    if (std::optional<kst::HostFileInfo> current = kst::StatHost(".")) {
      if (SameFile(*current, name.info)) {
        return Fail(IsNineXMachine() ? ERROR_CURRENT_DIRECTORY : ERROR_SHARING_VIOLATION);
      }
    }
    if ((kst::AttributesOfHostFile(name.host, name.info) & FILE_ATTRIBUTE_READONLY) != 0) {
      return Fail(ERROR_ACCESS_DENIED);
    }
    if (rmdir(name.host.c_str()) != 0) {
      if (errno != EEXIST && errno != ENOTEMPTY) return Fail(kst::ErrorFromErrno(errno));
      // A folder that holds only temporary files of the layer's writers is empty to every program:
      // they go with it.
      if (!RemoveOnlyTemporaries(name.host) || rmdir(name.host.c_str()) != 0)
        return Fail(ERROR_DIR_NOT_EMPTY);
    }
    kst::ForgetStoredAttributes(name.host);
    kst::ForgetShortNamesOfFolder(name.info.device, name.info.inode);
    return TRUE;
  });
}

}  // extern "C"
