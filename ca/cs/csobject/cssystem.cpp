// The operating-system class, the processor class and the floating-point probe.
#include "cssystem.h"

#include <windows.h>

#include "processor_probe.h"

namespace {

// The structure size this library passes to GetVersionExA.
constexpr DWORD kVersionInfoSize = 148;
static_assert(sizeof(OSVERSIONINFOA) == kVersionInfoSize, "OSVERSIONINFOA has 148 bytes on Windows");

}  // namespace

// The operating-system class from GetVersionExA's platform id. Never fails: a failing call or
// an unknown platform answers CSOS_Unknown.
CSOSVersion CSGetOSVersion() {
  OSVERSIONINFOA version = {};
  version.dwOSVersionInfoSize = kVersionInfoSize;
  if (!GetVersionExA(&version)) return CSOS_Unknown;
  switch (version.dwPlatformId) {
    case VER_PLATFORM_WIN32s:
      return CSOS_Win32s;
    case VER_PLATFORM_WIN32_WINDOWS:
      return CSOS_Win9x;
    case VER_PLATFORM_WIN32_NT:
      return CSOS_WinNT;
    default:
      return CSOS_Unknown;
  }
}

// The processor class, as the set's processor probe finds it.
TQVSysArch CSSystemArchitecture() {
  return KstProbeProcessorClass<TQVSysArch>();
}

// 1 when an x87 unit answers, else 0. The caller's floating-point state is kept.
int CSHaveFloatingPoint() {
  return KstProbeFloatingPoint<TQVSysArch>();
}
