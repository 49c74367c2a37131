// The standard folders and full names: GetWindowsDirectoryA, GetSystemDirectoryA,
// GetCurrentDirectoryA, SetCurrentDirectoryA, GetTempPathA and GetFullPathNameA.

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include "files/files_internal.h"
#include "host/exception_guard.h"
#include "host/host_error.h"
#include "kstwin/files.h"
#include "machine/machine.h"
#include "machine/paths.h"

namespace {

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

// The Windows rule of these calls for handing out a string: with room for it and its
// terminator, copies both and returns the length without the terminator; else leaves the buffer
// alone and returns the size needed, terminator included. A NULL buffer with a size is refused
// (0, ERROR_INVALID_PARAMETER) rather than written through.
DWORD CopyOut(const std::string& value, LPSTR buffer, DWORD size) {
  // With room for the terminator the string is copied, else only the size is reported:
  // "C:\WINDOWS" (10 characters) with uSize 11 is copied and gives 10, while uSize 10 leaves the
  // buffer untouched and gives 11.
  if (size > value.size()) {
    if (buffer == nullptr) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    std::memcpy(buffer, value.c_str(), value.size() + 1);
    return static_cast<DWORD>(value.size());
  }
  return static_cast<DWORD>(value.size() + 1);
}

}  // namespace

extern "C" {

KSTWIN_API UINT WINAPI GetWindowsDirectoryA(LPSTR lpBuffer, UINT uSize) {
  return kst::host::GuardedCall(
      0, [&]() -> UINT { return CopyOut(kst::Machine::Current().WindowsDirectory(), lpBuffer, uSize); });
}

KSTWIN_API UINT WINAPI GetSystemDirectoryA(LPSTR lpBuffer, UINT uSize) {
  return kst::host::GuardedCall(
      0, [&]() -> UINT { return CopyOut(kst::Machine::Current().SystemDirectory(), lpBuffer, uSize); });
}

KSTWIN_API DWORD WINAPI GetCurrentDirectoryA(DWORD nBufferLength, LPSTR lpBuffer) {
  return kst::host::GuardedCall(0, [&]() -> DWORD {
    // A host working folder longer than PATH_MAX makes getcwd fail, and its errno becomes the last
    // error.
    char host[PATH_MAX];
    if (getcwd(host, sizeof host) == nullptr) {
      SetLastError(kst::ErrorFromErrno(errno));
      return 0;
    }
    // The size is measured on the Windows form of the name, so the size needed is that of the
    // converted name and not the host one.
    return CopyOut(kst::ToWindowsPath(host), lpBuffer, nBufferLength);
  });
}

KSTWIN_API BOOL WINAPI SetCurrentDirectoryA(LPCSTR lpPathName) {
  return kst::host::GuardedCall(FALSE, [&]() -> BOOL {
    const kst::ResolvedName name = kst::ResolveWindowsName(lpPathName);
    // The checks run in order and the first error wins: a bad or NULL name, then a missing name
    // (file or path not found by its parent), then a file that is no folder, then chdir's own
    // failure.
    DWORD error = name.error;
    if (error == ERROR_SUCCESS && !name.exists) error = kst::MissingNameError(name);
    if (error == ERROR_SUCCESS && !name.info.is_directory) error = ERROR_DIRECTORY;
    if (error == ERROR_SUCCESS && chdir(name.host.c_str()) != 0) error = kst::ErrorFromErrno(errno);
    if (error != ERROR_SUCCESS) {
      SetLastError(error);
      return FALSE;
    }
    return TRUE;
  });
}

KSTWIN_API DWORD WINAPI GetTempPathA(DWORD nBufferLength, LPSTR lpBuffer) {
  return kst::host::GuardedCall(0, [&]() -> DWORD {
    const std::string temp = kst::Machine::Current().WindowsDirectory() + "\\TEMP\\";
    const kst::ResolvedName name = kst::ResolveWindowsName(temp.c_str());
    // The folder is made only when its parent exists, and the name is handed out the same whether
    // mkdir succeeds or not.
    if (name.error == ERROR_SUCCESS && !name.exists && name.parent_exists) mkdir(name.host.c_str(), 0777);
    return CopyOut(temp, lpBuffer, nBufferLength);
  });
}

KSTWIN_API DWORD WINAPI GetFullPathNameA(LPCSTR lpFileName, DWORD nBufferLength, LPSTR lpBuffer,
                                         LPSTR* lpFilePart) {
  return kst::host::GuardedCall(0, [&]() -> DWORD {
    if (lpFileName == nullptr) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    const std::string_view name(lpFileName);
    if (name.empty()) {
      SetLastError(ERROR_INVALID_NAME);
      return 0;
    }
    // Names that begin with two separators are refused here with ERROR_BAD_PATHNAME before
    // FullWindowsPath sees them.
    if (name.size() >= 2 && IsSeparator(name[0]) && IsSeparator(name[1])) {
      SetLastError(ERROR_BAD_PATHNAME);
      return 0;
    }
    std::string full = kst::FullWindowsPath(name);
    // A name given with a trailing separator keeps one, so "dir\" yields a full name that ends in
    // '\'.
    if (IsSeparator(name.back()) && full.back() != '\\') full.push_back('\\');
    const DWORD result = CopyOut(full, lpBuffer, nBufferLength);
    // CopyOut returns the bare length only after copying, so lpFilePart is set only when lpBuffer
    // holds the name: "C:\A\B.TXT" gives a pointer to "B.TXT", and a name ending in '\' gives
    // nullptr.
    if (result == full.size() && lpFilePart != nullptr) {
      *lpFilePart = full.back() == '\\' ? nullptr : lpBuffer + full.rfind('\\') + 1;
    }
    return result;
  });
}

}  // extern "C"
