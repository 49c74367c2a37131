// The 16-bit-style file calls: _lopen, _lcreat, _llseek, _lread, _lwrite, _lclose and OpenFile.
// An HFILE is the value of the file's HANDLE in the same handle table, so the Win32 calls work on
// an HFILE and these on a HANDLE.

#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "files/files_internal.h"
#include "handles/handles.h"
#include "host/exception_guard.h"
#include "kstwin/files.h"
#include "library/program_path.h"
#include "machine/machine.h"
#include "machine/paths.h"

namespace {

HANDLE HandleOf(HFILE file) {
  return reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(static_cast<unsigned>(file)));
}

HFILE HfileOf(HANDLE handle) {
  return handle == INVALID_HANDLE_VALUE ? HFILE_ERROR
                                        : static_cast<HFILE>(reinterpret_cast<ULONG_PTR>(handle));
}

struct OpenMode {
  DWORD rights = 0;
  DWORD share = 0;
  DWORD error = ERROR_SUCCESS;
};

// The rights and share mode of the OF_* access and share bits (the low byte of the style).
OpenMode OpenModeOf(UINT style) {
  OpenMode mode;
  switch (style & 0x3) {
    case OF_READ:
      mode.rights = GENERIC_READ;
      break;
    case OF_WRITE:
      mode.rights = GENERIC_WRITE;
      break;
    case OF_READWRITE:
      mode.rights = GENERIC_READ | GENERIC_WRITE;
      break;
    default:
      mode.error = ERROR_INVALID_ACCESS;
      return mode;  // MS-DOS: invalid access code
  }
  switch (style & 0x70) {
    // NOTE: compatibility mode lets anyone open the file again; handles that refuse sharing
    // still keep it from being opened, as with MS-DOS SHARE.
    case OF_SHARE_COMPAT:
    case OF_SHARE_DENY_NONE:
      mode.share = FILE_SHARE_READ | FILE_SHARE_WRITE;
      break;
    case OF_SHARE_EXCLUSIVE:
      mode.share = 0;
      break;
    case OF_SHARE_DENY_WRITE:
      mode.share = FILE_SHARE_READ;
      break;
    case OF_SHARE_DENY_READ:
      mode.share = FILE_SHARE_WRITE;
      break;
    default:
      mode.error = ERROR_INVALID_PARAMETER;
      break;
  }
  return mode;
}

bool HasNoFolder(const std::string& name) {
  return name.find_first_of("\\/:") == std::string::npos;
}

// The folders OpenFile searches for a bare file name, in its documented order: the program's
// folder, the current folder, the system folder, (NT) the 16-bit system folder, the Windows
// folder. The host's PATH holds host folders, not the machine's, so it is not searched.
std::vector<std::string> SearchFolders() {
  std::vector<std::string> folders;
  if (const std::string host = kst::ProgramHostPath(); !host.empty())
    folders.push_back(kst::ToWindowsPath(host.substr(0, host.rfind('/'))));
  char current[PATH_MAX];
  if (getcwd(current, sizeof current) != nullptr) folders.push_back(kst::ToWindowsPath(current));
  const kst::Machine& machine = kst::Machine::Current();
  folders.push_back(machine.SystemDirectory());
  if (kst::IsNtFamily(machine.Config().version)) folders.push_back(machine.WindowsDirectory() + "\\SYSTEM");
  folders.push_back(machine.WindowsDirectory());
  return folders;
}

// The full name of the first file of that bare name in the search folders, or "".
std::string SearchForFile(const std::string& name) {
  for (const std::string& folder : SearchFolders()) {
    const std::string candidate = folder + (folder.back() == '\\' ? "" : "\\") + name;
    const kst::ResolvedName found = kst::ResolveWindowsName(candidate.c_str());
    if (found.error == ERROR_SUCCESS && found.exists && !found.info.is_directory) {
      return kst::ToWindowsPath(found.host);
    }
  }
  return "";
}

}  // namespace

extern "C" {

KSTWIN_API HFILE WINAPI _lopen(LPCSTR lpPathName, int iReadWrite) {
  return kst::host::GuardedCall(HFILE_ERROR, [&]() -> HFILE {
    const OpenMode mode = OpenModeOf(static_cast<UINT>(iReadWrite));
    if (mode.error != ERROR_SUCCESS) {
      SetLastError(mode.error);
      return HFILE_ERROR;
    }
    return HfileOf(
        kst::OpenFileHandle(lpPathName, mode.rights, mode.share, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL));
  });
}

KSTWIN_API HFILE WINAPI _lcreat(LPCSTR lpPathName, int iAttribute) {
  return kst::host::GuardedCall(HFILE_ERROR, [&]() -> HFILE {
    const DWORD attributes = static_cast<DWORD>(iAttribute) &
                             (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    return HfileOf(kst::OpenFileHandle(lpPathName, GENERIC_READ | GENERIC_WRITE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE, CREATE_ALWAYS,
                                       attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL));
  });
}

KSTWIN_API LONG WINAPI _llseek(HFILE hFile, LONG lOffset, int iOrigin) {
  return kst::host::GuardedCall(HFILE_ERROR, [&]() -> LONG {
    const DWORD previous_error = GetLastError();
    SetLastError(ERROR_SUCCESS);
    const DWORD position = SetFilePointer(HandleOf(hFile), lOffset, nullptr, static_cast<DWORD>(iOrigin));
    if (position == INVALID_SET_FILE_POINTER && GetLastError() != ERROR_SUCCESS) return HFILE_ERROR;
    SetLastError(previous_error);
    return static_cast<LONG>(position);
  });
}

KSTWIN_API UINT WINAPI _lread(HFILE hFile, LPVOID lpBuffer, UINT uBytes) {
  return kst::host::GuardedCall(static_cast<UINT>(HFILE_ERROR), [&]() -> UINT {
    DWORD read = 0;
    if (!ReadFile(HandleOf(hFile), lpBuffer, uBytes, &read, nullptr)) return static_cast<UINT>(HFILE_ERROR);
    return read;
  });
}

// NOTE: zero bytes cuts the file, as the MS-DOS write call it stands for does.
KSTWIN_API UINT WINAPI _lwrite(HFILE hFile, LPCCH lpBuffer, UINT uBytes) {
  return kst::host::GuardedCall(static_cast<UINT>(HFILE_ERROR), [&]() -> UINT {
    if (uBytes == 0) return SetEndOfFile(HandleOf(hFile)) ? 0 : static_cast<UINT>(HFILE_ERROR);
    DWORD written = 0;
    if (!WriteFile(HandleOf(hFile), lpBuffer, uBytes, &written, nullptr))
      return static_cast<UINT>(HFILE_ERROR);
    return written;
  });
}

KSTWIN_API HFILE WINAPI _lclose(HFILE hFile) {
  return kst::host::GuardedCall(HFILE_ERROR, [&]() -> HFILE {
    if (!kst::FileFromHandle(HandleOf(hFile))) return HFILE_ERROR;
    if (!kst::RemoveHandle(HandleOf(hFile))) {
      SetLastError(ERROR_INVALID_HANDLE);
      return HFILE_ERROR;
    }
    return 0;
  });
}

// The search is SearchFolders'.
KSTWIN_API HFILE WINAPI OpenFile(LPCSTR lpFileName, LPOFSTRUCT lpReOpenBuff, UINT uStyle) {
  return kst::host::GuardedCall(HFILE_ERROR, [&]() -> HFILE {
    if (lpReOpenBuff == nullptr) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return HFILE_ERROR;
    }
    OFSTRUCT& result = *lpReOpenBuff;
    auto fail = [&](DWORD error) {
      result.nErrCode = static_cast<WORD>(error);
      SetLastError(error);
      return HFILE_ERROR;
    };
    std::string requested;
    if ((uStyle & OF_REOPEN) != 0) {
      requested.assign(result.szPathName, strnlen(result.szPathName, sizeof result.szPathName));
    } else if (lpFileName != nullptr) {
      requested = lpFileName;
    }
    result.cBytes = static_cast<BYTE>(sizeof(OFSTRUCT));
    result.fFixedDisk = 1;  // C: and Z: are both fixed disks
    if ((uStyle & OF_REOPEN) == 0 && lpFileName == nullptr) return fail(ERROR_INVALID_PARAMETER);

    const kst::ResolvedName checked = kst::ResolveWindowsName(requested.c_str());
    if (checked.error != ERROR_SUCCESS) return fail(checked.error);
    std::string full;
    if (HasNoFolder(requested) && (uStyle & (OF_CREATE | OF_PARSE)) == 0) full = SearchForFile(requested);
    if (full.empty()) full = kst::FullWindowsPath(requested);
    // OpenFile documentation: the full name must fit OFS_MAXPATHNAME characters.
    if (full.size() >= OFS_MAXPATHNAME) {
      result.szPathName[0] = '\0';
      return fail(ERROR_FILENAME_EXCED_RANGE);
    }
    std::memcpy(result.szPathName, full.c_str(), full.size() + 1);

    if ((uStyle & OF_PARSE) != 0) {
      result.nErrCode = 0;
      return 0;
    }
    if ((uStyle & OF_DELETE) != 0) {
      if (!DeleteFileA(full.c_str())) return fail(GetLastError());
      result.nErrCode = 0;
      return 1;
    }
    OpenMode mode = OpenModeOf(uStyle);
    if (mode.error != ERROR_SUCCESS) return fail(mode.error);
    DWORD disposition = OPEN_EXISTING;
    if ((uStyle & OF_CREATE) != 0) {
      disposition = CREATE_ALWAYS;
      // NOTE: OF_CREATE is the MS-DOS create call, which always opens the new file for reading and
      // writing; programs write to a file made with OF_CREATE | OF_READ.
      if ((uStyle & 0x3) == OF_READ) mode.rights = GENERIC_READ | GENERIC_WRITE;
    }
    const HANDLE handle =
        kst::OpenFileHandle(full.c_str(), mode.rights, mode.share, disposition, FILE_ATTRIBUTE_NORMAL);
    if (handle == INVALID_HANDLE_VALUE) return fail(GetLastError());
    result.nErrCode = 0;
    if ((uStyle & OF_EXIST) != 0) kst::RemoveHandle(handle);
    return HfileOf(handle);
  });
}

}  // extern "C"
