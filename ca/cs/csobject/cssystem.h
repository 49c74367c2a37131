// Operating-system services of the common services: the system and processor classes, the
// floating-point probe, process start, library loading, thin resource wrappers and the printer
// driver directory. Exported under the decorated names of these declarations.
//
// Module, resource and function handles travel as unsigned 32-bit values.
#pragma once

#include <windows.h>

#include "csexport.h"

// The operating-system class.
enum CSOSVersion {
  CSOS_Unknown = 0,
  CSOS_Win32s = 1,
  CSOS_Win9x = 2,  // Windows 95 or 98
  CSOS_WinNT = 3,
};

// The processor class. 0 and 1 are never produced.
enum TQVSysArch {
  QVArch_386 = 2,
  QVArch_486 = 3,
  QVArch_Pentium = 4,
  QVArch_PentiumMMX = 5,
  QVArch_Other = 6,  // not an x86 processor
};

// Status codes of the process and library functions (0 is success).
constexpr long CSSys_ErrLibraryNotLoaded = -2800;
constexpr long CSSys_ErrLibraryNotFreed = -2801;
constexpr long CSSys_ErrEntryNotFound = -2802;
constexpr long CSSys_ErrProcessNotStarted = -2803;  // no command line, not started, or the wait failed
constexpr long CSSys_ErrProcessNotIdle = -2804;     // the started process did not become idle in time

// Wait of CSCreateProcess without a time limit.
constexpr unsigned long CSSys_WaitForever = 0xFFFFFFFFul;

KSTC9502_API CSOSVersion CSGetOSVersion();
KSTC9502_API TQVSysArch CSSystemArchitecture();
KSTC9502_API int CSHaveFloatingPoint();

KSTC9502_API long CSCreateProcess(const char* command_line, short show_command,
                                  unsigned long wait_milliseconds);

KSTC9502_API long CSLoadLibrary(char* file_name, unsigned long* module);
KSTC9502_API long CSDrvLoadLibrary(char* file_name, unsigned long* module);
KSTC9502_API long CSFreeLibrary(unsigned long module);
KSTC9502_API long CSGetProcAddress(unsigned long module, char* name, FARPROC* procedure);

KSTC9502_API unsigned short CSLoadString(unsigned long module, unsigned long id, char* buffer,
                                         unsigned short buffer_size);
KSTC9502_API unsigned long CSFindResource(unsigned long module, const char* name, const char* type);
KSTC9502_API unsigned long CSSizeofResource(unsigned long module, unsigned long resource);
KSTC9502_API unsigned long CSLoadResource(unsigned long module, unsigned long resource);
KSTC9502_API unsigned char* CSLockResource(unsigned long loaded_resource);
KSTC9502_API int CSUnlockResource(unsigned long loaded_resource);
KSTC9502_API int CSFreeResource(unsigned long loaded_resource);

KSTC9502_API unsigned short CSGetPrinterDriverDirectory(char* buffer);
