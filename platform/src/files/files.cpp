// Opening, reading and writing files: CreateFileA and the calls on a file handle, and the file
// object behind the handle. Names are resolved in files_resolve.cpp, share modes checked in
// files_share.cpp.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <string>

#include "devices/device_open.h"
#include "files/files_internal.h"
#include "handles/handles.h"
#include "host/atomic_file.h"
#include "host/exception_guard.h"
#include "host/host_error.h"
#include "kstwin/files.h"
#include "machine/machine.h"
#include "machine/paths.h"

namespace kst {

namespace {

bool IsNineX() {
  return !IsNtFamily(Machine::Current().Config().version);
}

}  // namespace

// --- The file object ---------------------------------------------------------------------------

FileObject::FileObject(host::UniqueFd data, host::UniqueFd markers, std::string host_path, unsigned access,
                       DeleteOnClose delete_on_close)
    : data_(std::move(data)),
      markers_(std::move(markers)),
      host_path_(std::move(host_path)),
      access_(access),
      delete_on_close_(delete_on_close) {
  struct stat host;
  if (fstat(data_.get(), &host) == 0) {
    device_ = host.st_dev;
    inode_ = host.st_ino;
  }
}

FileObject::~FileObject() = default;

void FileObject::NoteWritten() noexcept {
  if (written_.exchange(true)) return;
  try {
    std::optional<HostFileInfo> info = StatHost(host_path_);
    if (!info || info->inode != inode_ || info->device != device_) return;  // moved away or replaced
    const DWORD attributes = AttributesOfHostFile(host_path_, *info);
    if ((attributes & FILE_ATTRIBUTE_ARCHIVE) != 0) return;
    SetAttributesOfHostFile(host_path_, (attributes & ~FILE_ATTRIBUTE_NORMAL) | FILE_ATTRIBUTE_ARCHIVE);
  } catch (...) {
    written_ = false;  // out of memory: the next write tries again
  }
}

void FileObject::OnLastHandleClosed() {
  if (delete_on_close_ != DeleteOnClose::Yes) return;
  // Only the file this handle opened: it may have been moved and another put in its place.
  std::optional<HostFileInfo> info = StatHost(host_path_);
  if (!info || info->inode != inode_ || info->device != device_) return;
  if (unlink(host_path_.c_str()) == 0) ForgetStoredAttributes(host_path_);
}

std::shared_ptr<FileObject> FileFromHandle(HANDLE handle) {
  std::shared_ptr<FileObject> file = LookupHandleAs<FileObject>(handle);
  if (!file) SetLastError(ERROR_INVALID_HANDLE);
  return file;
}

// --- Opening -----------------------------------------------------------------------------------

namespace {

unsigned AccessFromRights(DWORD rights) {
  unsigned access = 0;
  if ((rights & (GENERIC_READ | GENERIC_EXECUTE | GENERIC_ALL | FILE_READ_DATA)) != 0) access |= kAccessRead;
  if ((rights & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA)) != 0)
    access |= kAccessWrite;
  if ((rights & (DELETE | GENERIC_ALL)) != 0) access |= kAccessDelete;
  return access;
}

unsigned ShareFromMode(DWORD share_mode) {
  unsigned share = 0;
  if ((share_mode & FILE_SHARE_READ) != 0) share |= kAccessRead;
  if ((share_mode & FILE_SHARE_WRITE) != 0) share |= kAccessWrite;
  if ((share_mode & FILE_SHARE_DELETE) != 0) share |= kAccessDelete;
  return share;
}

constexpr DWORD kKeptAttributes =
    FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;

HANDLE FailOpen(DWORD error) {
  SetLastError(error);
  return INVALID_HANDLE_VALUE;
}

}  // namespace

HANDLE OpenFileHandle(LPCSTR name, DWORD rights, DWORD share_mode, DWORD disposition,
                      DWORD flags_and_attributes) {
  if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING) return FailOpen(ERROR_INVALID_PARAMETER);
  unsigned access = AccessFromRights(rights);
  unsigned share = ShareFromMode(share_mode);
  const DeleteOnClose delete_on_close =
      (flags_and_attributes & FILE_FLAG_DELETE_ON_CLOSE) != 0 ? DeleteOnClose::Yes : DeleteOnClose::No;
  if (delete_on_close == DeleteOnClose::Yes) access |= kAccessDelete;
  if (IsNineX()) {
    // Windows 95/98 know no delete access or delete sharing: every open handle keeps a file
    // from being renamed, and DeleteFileA ignores open handles.
    access &= ~kAccessDelete;
    share &= ~kAccessDelete;
  }
  // CreateFile documentation: TRUNCATE_EXISTING needs a handle that may write.
  if (disposition == TRUNCATE_EXISTING && (access & kAccessWrite) == 0)
    return FailOpen(ERROR_INVALID_PARAMETER);

  const ResolvedName resolved = ResolveWindowsName(name);
  if (resolved.error != ERROR_SUCCESS) return FailOpen(resolved.error);
  if (!resolved.parent_exists) return FailOpen(ERROR_PATH_NOT_FOUND);

  const DWORD requested_attributes = flags_and_attributes & kKeptAttributes;
  const bool truncates = disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING;

  ShareGate gate;
  // Looked at again under the gate: another process may have created or removed it meanwhile.
  const std::optional<HostFileInfo> existing = StatHost(resolved.host);
  const bool existed = existing.has_value();
  if (existed) {
    if (existing->is_directory) {
      return FailOpen(disposition == CREATE_NEW ? ERROR_FILE_EXISTS : ERROR_ACCESS_DENIED);
    }
    if (disposition == CREATE_NEW) return FailOpen(ERROR_FILE_EXISTS);
    if (HostIsReadOnly(*existing) && ((access & kAccessWrite) != 0 || truncates)) {
      return FailOpen(ERROR_ACCESS_DENIED);
    }
    if (disposition == CREATE_ALWAYS) {
      // CreateFile documentation: CREATE_ALWAYS over a hidden or system file must ask for the
      // same attributes, else ERROR_ACCESS_DENIED.
      const DWORD kept = AttributesOfHostFile(resolved.host, *existing);
      const DWORD guarded = kept & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
      if ((guarded & ~requested_attributes) != 0) return FailOpen(ERROR_ACCESS_DENIED);
    }
  } else if (disposition == OPEN_EXISTING || disposition == TRUNCATE_EXISTING) {
    return FailOpen(ERROR_FILE_NOT_FOUND);
  }

  int open_flags = O_CLOEXEC | O_NOCTTY;
  const bool reads = (access & kAccessRead) != 0;
  const bool writes = (access & kAccessWrite) != 0;
  open_flags |= (reads && writes) ? O_RDWR : writes ? O_WRONLY : O_RDONLY;
  if (!existed) open_flags |= O_CREAT | O_EXCL;
  // NOTE: a file created read-only can still be written through the handle that created it, as
  // on Windows: the host checks permissions when a file is opened, not when it is written.
  const mode_t create_mode = (requested_attributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0444 : 0666;
  host::UniqueFd data(open(resolved.host.c_str(), open_flags, create_mode));
  if (!data.valid() && existed && access == 0) {
    data = host::UniqueFd(open(resolved.host.c_str(), O_PATH | O_CLOEXEC));  // attributes only
  }
  if (!data.valid()) {
    const int error = errno;
    return FailOpen(error == EEXIST ? ERROR_FILE_EXISTS : ErrorFromErrno(error));
  }

  // From here on a failure, an allocation failure too, leaves things as they were: a file this
  // call created goes again, and the one irreversible step, cutting an existing file, comes last.
  std::shared_ptr<FileObject> file;
  HANDLE handle = INVALID_HANDLE_VALUE;
  auto undo = [&]() noexcept {
    if (file) file->CancelDeleteOnClose();
    if (handle != INVALID_HANDLE_VALUE) RemoveHandle(handle);
    file.reset();
    if (!existed && unlink(resolved.host.c_str()) == 0) ForgetStoredAttributes(resolved.host);
  };
  try {
    // The share markers need a readable descriptor of the same file.
    host::UniqueFd markers;
    int marker_fd = data.get();
    if (!reads && access != 0) {
      markers =
          host::UniqueFd(open(("/proc/self/fd/" + std::to_string(data.get())).c_str(), O_RDONLY | O_CLOEXEC));
      marker_fd = markers.get();
    }
    const DWORD share_error = CheckAndRecordShareNoLock(marker_fd, access, share);
    if (share_error != ERROR_SUCCESS) {
      data.Reset();
      undo();
      return FailOpen(share_error);
    }
    file = std::make_shared<FileObject>(std::move(data), std::move(markers), resolved.host, access,
                                        delete_on_close);
    handle = InsertHandle(file);
    const bool overwrites = existed && disposition == CREATE_ALWAYS;
    const DWORD previous_attributes = overwrites ? AttributesOfHostFile(resolved.host, *existing) : 0;
    if (!existed || disposition == CREATE_ALWAYS) {
      // CreateFile documentation: a created or overwritten file gets the attributes asked for,
      // combined with FILE_ATTRIBUTE_ARCHIVE.
      const DWORD error =
          SetAttributesOfHostFile(resolved.host, requested_attributes | FILE_ATTRIBUTE_ARCHIVE);
      if (error != ERROR_SUCCESS && !existed) {
        undo();
        return FailOpen(error);
      }
    }
    if (existed && truncates) {
      const int result = writes ? ftruncate(file->Descriptor(), 0) : truncate(resolved.host.c_str(), 0);
      if (result != 0) {
        const DWORD error = ErrorFromErrno(errno);
        if (overwrites) (void)SetAttributesOfHostFile(resolved.host, previous_attributes);
        undo();
        return FailOpen(error);
      }
    }
  } catch (...) {
    undo();
    throw;
  }

  // CreateFile documentation: ERROR_ALREADY_EXISTS when CREATE_ALWAYS or OPEN_ALWAYS found the
  // file, else zero.
  const bool found_file = existed && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS);
  SetLastError(found_file ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return handle;
}

}  // namespace kst

// --- The exported calls ------------------------------------------------------------------------

namespace {

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// Reads or writes all of count bytes at the descriptor's position (or at offset when given),
// stopping early only at the end of the file. Returns the bytes moved, or -1 with errno.
template <class Transfer>
int64_t TransferAll(Transfer transfer, uint64_t count) {
  uint64_t done = 0;
  while (done < count) {
    const size_t chunk = static_cast<size_t>(std::min<uint64_t>(count - done, 1u << 30));
    const ssize_t moved = transfer(done, chunk);
    if (moved < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (moved == 0) break;
    done += static_cast<uint64_t>(moved);
  }
  return static_cast<int64_t>(done);
}

off_t OverlappedOffset(const OVERLAPPED* overlapped) {
  return static_cast<off_t>((static_cast<uint64_t>(overlapped->OffsetHigh) << 32) | overlapped->Offset);
}

}  // namespace

extern "C" {

// The work is OpenFileHandle's.
KSTWIN_API HANDLE WINAPI CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                                     LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                                     DWORD dwFlagsAndAttributes, HANDLE hTemplateFile) {
  return kst::host::GuardedCall(INVALID_HANDLE_VALUE, [&]() -> HANDLE {
    // "\\.\LpUsbN" names a bridge device, served by the devices area; it is never a file.
    if (lpFileName != nullptr) {
      if (const std::optional<int> bridge = kst::devices::BridgeNumberOfName(lpFileName))
        return kst::devices::OpenBridgeDevice(*bridge, dwCreationDisposition);
    }
    if (hTemplateFile != nullptr) {
      // Windows 95/98 CreateFile documentation: a template handle fails with ERROR_NOT_SUPPORTED.
      if (kst::IsNineX()) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return INVALID_HANDLE_VALUE;
      }
      std::shared_ptr<kst::FileObject> templ = kst::FileFromHandle(hTemplateFile);
      if (!templ) return INVALID_HANDLE_VALUE;
      if (std::optional<kst::HostFileInfo> info = kst::StatHost(templ->HostPath())) {
        const DWORD attributes = kst::AttributesOfHostFile(templ->HostPath(), *info);
        dwFlagsAndAttributes |=
            attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
      }
    }
    return kst::OpenFileHandle(lpFileName, dwDesiredAccess, dwShareMode, dwCreationDisposition,
                               dwFlagsAndAttributes);
  });
}

KSTWIN_API BOOL WINAPI ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
                                LPDWORD lpNumberOfBytesRead, LPOVERLAPPED lpOverlapped) {
  return kst::host::GuardedCall(FALSE, [&]() -> BOOL {
    if (lpNumberOfBytesRead != nullptr) *lpNumberOfBytesRead = 0;
    // Windows 95/98 system services: ReadFile with an OVERLAPPED fails except on serial devices.
    if (lpOverlapped != nullptr && kst::IsNineX()) return Fail(ERROR_INVALID_PARAMETER);
    if (lpNumberOfBytesRead == nullptr && lpOverlapped == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    std::shared_ptr<kst::FileObject> file = kst::FileFromHandle(hFile);
    if (!file) return FALSE;
    if (!file->CanRead()) return Fail(ERROR_ACCESS_DENIED);
    if (nNumberOfBytesToRead > 0 && lpBuffer == nullptr) return Fail(ERROR_NOACCESS);

    char* bytes = static_cast<char*>(lpBuffer);
    const int fd = file->Descriptor();
    int64_t got = 0;
    if (lpOverlapped != nullptr) {
      const off_t offset = OverlappedOffset(lpOverlapped);
      got = TransferAll(
          [&](uint64_t done, size_t chunk) { return pread(fd, bytes + done, chunk, offset + done); },
          nNumberOfBytesToRead);
      if (got >= 0) lseek(fd, offset + got, SEEK_SET);  // a synchronous handle's pointer moves too
    } else {
      got = TransferAll([&](uint64_t done, size_t chunk) { return read(fd, bytes + done, chunk); },
                        nNumberOfBytesToRead);
    }
    if (got < 0) return Fail(kst::ErrorFromErrno(errno));
    if (lpNumberOfBytesRead != nullptr) *lpNumberOfBytesRead = static_cast<DWORD>(got);
    if (lpOverlapped != nullptr) {
      lpOverlapped->Internal = 0;
      lpOverlapped->InternalHigh = static_cast<ULONG_PTR>(got);
      // ReadFile documentation: a synchronous read at an OVERLAPPED offset past the end of the file
      // fails with ERROR_HANDLE_EOF.
      if (got == 0 && nNumberOfBytesToRead > 0) return Fail(ERROR_HANDLE_EOF);
    }
    return TRUE;
  });
}

KSTWIN_API BOOL WINAPI WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
                                 LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED lpOverlapped) {
  return kst::host::GuardedCall(FALSE, [&]() -> BOOL {
    if (lpNumberOfBytesWritten != nullptr) *lpNumberOfBytesWritten = 0;
    if (lpOverlapped != nullptr && kst::IsNineX()) return Fail(ERROR_INVALID_PARAMETER);
    if (lpNumberOfBytesWritten == nullptr && lpOverlapped == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    std::shared_ptr<kst::FileObject> file = kst::FileFromHandle(hFile);
    if (!file) return FALSE;
    if (!file->CanWrite()) return Fail(ERROR_ACCESS_DENIED);
    if (nNumberOfBytesToWrite > 0 && lpBuffer == nullptr) return Fail(ERROR_NOACCESS);
    if (nNumberOfBytesToWrite == 0) return TRUE;

    const char* bytes = static_cast<const char*>(lpBuffer);
    const int fd = file->Descriptor();
    int64_t put = 0;
    if (lpOverlapped != nullptr) {
      const off_t offset = OverlappedOffset(lpOverlapped);
      put = TransferAll(
          [&](uint64_t done, size_t chunk) { return pwrite(fd, bytes + done, chunk, offset + done); },
          nNumberOfBytesToWrite);
      if (put >= 0) lseek(fd, offset + put, SEEK_SET);
    } else {
      put = TransferAll([&](uint64_t done, size_t chunk) { return write(fd, bytes + done, chunk); },
                        nNumberOfBytesToWrite);
    }
    if (put < 0) return Fail(kst::ErrorFromErrno(errno));
    file->NoteWritten();
    if (lpNumberOfBytesWritten != nullptr) *lpNumberOfBytesWritten = static_cast<DWORD>(put);
    if (lpOverlapped != nullptr) {
      lpOverlapped->Internal = 0;
      lpOverlapped->InternalHigh = static_cast<ULONG_PTR>(put);
    }
    return TRUE;
  });
}

KSTWIN_API DWORD WINAPI SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh,
                                       DWORD dwMoveMethod) {
  return kst::host::GuardedCall(INVALID_SET_FILE_POINTER, [&]() -> DWORD {
    std::shared_ptr<kst::FileObject> file = kst::FileFromHandle(hFile);
    if (!file) return INVALID_SET_FILE_POINTER;
    if (dwMoveMethod > FILE_END) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return INVALID_SET_FILE_POINTER;
    }
    const bool nine_x = kst::IsNineX();
    int64_t distance = lDistanceToMove;
    if (lpDistanceToMoveHigh != nullptr) {
      if (nine_x) {
        // Windows 95/98 have 32-bit file pointers only: the high part must be 0 or -1
        // (INVALID_SET_FILE_POINTER, the sign extension), and the distance is the signed low part.
        if (*lpDistanceToMoveHigh != 0 && *lpDistanceToMoveHigh != -1) {
          SetLastError(ERROR_INVALID_PARAMETER);
          return INVALID_SET_FILE_POINTER;
        }
      } else {
        distance =
            static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(*lpDistanceToMoveHigh)) << 32) |
                                 static_cast<uint32_t>(lDistanceToMove));
      }
    }
    const int fd = file->Descriptor();
    int64_t origin = 0;
    if (dwMoveMethod == FILE_CURRENT) {
      origin = lseek(fd, 0, SEEK_CUR);
    } else if (dwMoveMethod == FILE_END) {
      struct stat host;
      origin = fstat(fd, &host) == 0 ? host.st_size : -1;
    }
    if (origin < 0) {
      SetLastError(kst::ErrorFromErrno(errno));
      return INVALID_SET_FILE_POINTER;
    }
    int64_t position = 0;
    if (__builtin_add_overflow(origin, distance, &position)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return INVALID_SET_FILE_POINTER;
    }
    if (position < 0) {
      SetLastError(ERROR_NEGATIVE_SEEK);
      return INVALID_SET_FILE_POINTER;
    }
    // SetFilePointer documentation: without the high part the new position must fit 32 bits.
    if ((lpDistanceToMoveHigh == nullptr || nine_x) && position > 0xFFFFFFFFLL) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return INVALID_SET_FILE_POINTER;
    }
    if (lseek(fd, position, SEEK_SET) < 0) {
      SetLastError(kst::ErrorFromErrno(errno));
      return INVALID_SET_FILE_POINTER;
    }
    if (lpDistanceToMoveHigh != nullptr) *lpDistanceToMoveHigh = static_cast<LONG>(position >> 32);
    const DWORD low = static_cast<DWORD>(position & 0xFFFFFFFF);
    // NOTE: a valid position whose low part is 0xFFFFFFFF looks like the failure value; the
    // documented test is GetLastError() == NO_ERROR, so that one answer clears the last error.
    if (low == INVALID_SET_FILE_POINTER) SetLastError(NO_ERROR);
    return low;
  });
}

KSTWIN_API DWORD WINAPI GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh) {
  return kst::host::GuardedCall(INVALID_FILE_SIZE, [&]() -> DWORD {
    std::shared_ptr<kst::FileObject> file = kst::FileFromHandle(hFile);
    if (!file) return INVALID_FILE_SIZE;
    struct stat host;
    if (fstat(file->Descriptor(), &host) != 0) {
      SetLastError(kst::ErrorFromErrno(errno));
      return INVALID_FILE_SIZE;
    }
    const uint64_t size = static_cast<uint64_t>(host.st_size);
    if (lpFileSizeHigh != nullptr) *lpFileSizeHigh = static_cast<DWORD>(size >> 32);
    const DWORD low = static_cast<DWORD>(size & 0xFFFFFFFF);
    if (low == INVALID_FILE_SIZE) SetLastError(NO_ERROR);
    return low;
  });
}

KSTWIN_API BOOL WINAPI SetEndOfFile(HANDLE hFile) {
  return kst::host::GuardedCall(FALSE, [&]() -> BOOL {
    std::shared_ptr<kst::FileObject> file = kst::FileFromHandle(hFile);
    if (!file) return FALSE;
    if (!file->CanWrite()) return Fail(ERROR_ACCESS_DENIED);
    const off_t position = lseek(file->Descriptor(), 0, SEEK_CUR);
    if (position < 0 || ftruncate(file->Descriptor(), position) != 0) return Fail(kst::ErrorFromErrno(errno));
    file->NoteWritten();
    return TRUE;
  });
}

KSTWIN_API BOOL WINAPI FlushFileBuffers(HANDLE hFile) {
  return kst::host::GuardedCall(FALSE, [&]() -> BOOL {
    std::shared_ptr<kst::FileObject> file = kst::FileFromHandle(hFile);
    if (!file) return FALSE;
    if (!file->CanWrite()) return Fail(ERROR_ACCESS_DENIED);
    if (fdatasync(file->Descriptor()) != 0) return Fail(kst::ErrorFromErrno(errno));
    return TRUE;
  });
}

}  // extern "C"
