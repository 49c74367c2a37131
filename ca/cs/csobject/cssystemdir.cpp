// The printer-driver directory.
#include "cssystem.h"

#include <windows.h>

#include "csmemfn.h"
#include "csstring.h"

namespace {

// Appended to the system directory on Windows NT; with the backslash before it and the "\2" or
// "\3" after it, the directory is 23 characters longer than the system directory.
constexpr char kNtDriverSubdirectory[] = "spool\\drivers\\w32x86";
constexpr unsigned short kNtExtraLength = 23;

bool IsWritable(char* buffer, unsigned long size) {
  return CSIsValidWritePtr(buffer, size) != 0;
}

}  // namespace

// The printer-driver directory into buffer (out, or NULL to ask for the size).
// Windows NT: the system directory, a backslash, "spool\drivers\w32x86" and "\2" on NT 4 ("\3"
// on later versions); other systems: the system directory itself.
// Returns for a NULL buffer the size to give (terminator included), else the directory's length;
// 0 when the system cannot be asked or buffer is not writable for that size plus one byte.
unsigned short CSGetPrinterDriverDirectory(char* buffer) {
  OSVERSIONINFOA version = {};
  version.dwOSVersionInfoSize = sizeof(version);
  if (!GetVersionExA(&version)) return 0;

  UINT system_size = GetSystemDirectoryA(nullptr, 0);  // the size with the terminator
  if (version.dwPlatformId != VER_PLATFORM_WIN32_NT) {
    if (buffer == nullptr) return static_cast<unsigned short>(system_size);
    if (!IsWritable(buffer, system_size + 1)) return 0;
    return static_cast<unsigned short>(GetSystemDirectoryA(buffer, system_size));
  }

  unsigned short needed = static_cast<unsigned short>(system_size + kNtExtraLength);
  if (buffer == nullptr) return needed;
  if (!IsWritable(buffer, needed + 1ul)) return 0;
  UINT length = GetSystemDirectoryA(buffer, system_size);
  if (length == 0 || length >= system_size) return 0;
  if (buffer[length - 1] != '\\') CSStrcat(buffer, "\\");
  CSStrcat(buffer, kNtDriverSubdirectory);
  CSStrcat(buffer, version.dwMajorVersion == 4 ? "\\2" : "\\3");
  return CSStrlen(buffer);
}
