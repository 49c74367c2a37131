// The processor probes that the set's libraries run themselves: the processor class, from the
// system's answer and CPUID, and whether an x87 unit answers. Inline, so that each library that
// includes this header runs the probe in its own code and imports nothing more for it.
//
// Arch is the libraries' processor-class enumeration (TQVSysArch), named by its members, so that
// this header needs no header of either library.
#pragma once

#include <windows.h>

// Not Intel x86: QVArch_Other; the 386 and 486 by their processor type; anything newer is a
// Pentium, with MMX when CPUID function 1 reports it.
template <class Arch>
inline Arch KstProbeProcessorClass() {
  SYSTEM_INFO system = {};
  GetSystemInfo(&system);
  if (system.wProcessorArchitecture != PROCESSOR_ARCHITECTURE_INTEL) return Arch::QVArch_Other;
  if (system.dwProcessorType == PROCESSOR_INTEL_386) return Arch::QVArch_386;
  if (system.dwProcessorType == PROCESSOR_INTEL_486) return Arch::QVArch_486;
  return (KstCpuidFeatureEdx() & KST_CPUID_EDX_MMX) != 0 ? Arch::QVArch_PentiumMMX : Arch::QVArch_Pentium;
}

// 1 when an x87 unit answers FNINIT with a clear status word and the default control word, else
// 0 (never probed off x86). The caller's floating-point state (control and status words, tags and
// registers) is saved before the probe's FNINIT and restored after it.
template <class Arch>
inline int KstProbeFloatingPoint() {
  if (KstProbeProcessorClass<Arch>() == Arch::QVArch_Other) return 0;
  struct {
    unsigned char bytes[108];  // save area of FNSAVE/FRSTOR in 32-bit protected mode
  } saved;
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
