// The operating-system class, the processor class and the floating-point probe.
#include "cssystem.h"

#include <windows.h>

namespace {

// The structure size this library passes to GetVersionExA.
constexpr DWORD kVersionInfoSize = 148;
static_assert(sizeof(OSVERSIONINFOA) == kVersionInfoSize, "OSVERSIONINFOA has 148 bytes on Windows");

constexpr DWORD kMmxFeatureBit = 1ul << 23;  // CPUID function 1, EDX

// Save area of FNSAVE/FRSTOR in 32-bit protected mode.
struct X87State {
  unsigned char bytes[108];
};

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

// The processor class: not Intel x86 gives QVArch_Other; the 386 and 486 by their processor
// type; anything newer is a Pentium, with MMX when CPUID function 1 reports it.
TQVSysArch CSSystemArchitecture() {
  SYSTEM_INFO system = {};
  GetSystemInfo(&system);
  if (system.wProcessorArchitecture != PROCESSOR_ARCHITECTURE_INTEL) return QVArch_Other;
  if (system.dwProcessorType == PROCESSOR_INTEL_386) return QVArch_386;
  if (system.dwProcessorType == PROCESSOR_INTEL_486) return QVArch_486;
  return (KstCpuidFeatureEdx() & kMmxFeatureBit) != 0 ? QVArch_PentiumMMX : QVArch_Pentium;
}

// 1 when an x87 unit answers, else 0. The caller's floating-point state (control and status
// words, tags and registers) is saved before the probe's FNINIT and restored after it.
int CSHaveFloatingPoint() {
  if (CSSystemArchitecture() == QVArch_Other) return 0;
  X87State saved;
  unsigned short status = 0x5A5A;  // stays so when no unit stores a status word
  unsigned short control = 0;
  __asm__ __volatile__(
      "fnsave %[saved]\n\t"
      "fninit\n\t"
      "fnstsw %[status]\n\t"
      "fnstcw %[control]\n\t"
      "frstor %[saved]"
      : [saved] "=m"(saved), [status] "+m"(status), [control] "=m"(control));
  if ((status & 0xFF) != 0) return 0;
  return (control & 0x103F) == 0x3F ? 1 : 0;
}
