// The processor and memory layout a 32-bit process sees: GetSystemInfo and the CPUID helper.
#include <cpuid.h>
#include <unistd.h>

#include <cstring>

#include "host/exception_guard.h"
#include "kstwin/kernel.h"
#include "machine/machine.h"

namespace kst {

namespace {

struct CpuidLeaf1 {
  DWORD eax = 0;  // signature: stepping, model, family, extended model and family
  DWORD edx = 0;  // feature bits
};

CpuidLeaf1 HostCpuid() {
  CpuidLeaf1 leaf;
  unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx)) {
    leaf.eax = eax;
    leaf.edx = edx;
  }
  return leaf;
}

struct ProcessorAnswer {
  WORD architecture;
  DWORD type;
  WORD level;
  WORD revision;
  DWORD page_size;
};

// The host processor as Windows describes it: family 3 and 4 by name, every later one as a Pentium
// (586). NOTE: the level stops at 6: later families (15 and the large ones of recent processors)
// are reported as 6, the last level the system knows.
ProcessorAnswer HostAnswer() {
  const CpuidLeaf1 leaf = HostCpuid();
  const DWORD stepping = leaf.eax & 0xF;
  DWORD model = (leaf.eax >> 4) & 0xF;
  DWORD family = (leaf.eax >> 8) & 0xF;
  if (family == 0xF) family += (leaf.eax >> 20) & 0xFF;
  if (family == 0x6 || family >= 0xF) model |= ((leaf.eax >> 16) & 0xF) << 4;
  if (family <= 3) return {PROCESSOR_ARCHITECTURE_INTEL, PROCESSOR_INTEL_386, 3, 0, 4096};
  if (family == 4) return {PROCESSOR_ARCHITECTURE_INTEL, PROCESSOR_INTEL_486, 4, 0, 4096};
  const WORD level = family == 5 ? 5 : 6;
  const WORD revision = static_cast<WORD>(((model & 0xFF) << 8) | stepping);
  return {PROCESSOR_ARCHITECTURE_INTEL, PROCESSOR_INTEL_PENTIUM, level, revision, 4096};
}

// A forced processor class: a typical part of that class.
ProcessorAnswer AnswerFor(ProcessorClass processor) {
  switch (processor) {
    case ProcessorClass::Automatic:
      return HostAnswer();
    case ProcessorClass::I386:
      return {PROCESSOR_ARCHITECTURE_INTEL, PROCESSOR_INTEL_386, 3, 0, 4096};
    case ProcessorClass::I486:
      return {PROCESSOR_ARCHITECTURE_INTEL, PROCESSOR_INTEL_486, 4, 0, 4096};
    // Pentium (P54C: model 2) and Pentium with MMX (P55C: model 4), family 5 both.
    case ProcessorClass::Pentium:
      return {PROCESSOR_ARCHITECTURE_INTEL, PROCESSOR_INTEL_PENTIUM, 5, 0x0205, 4096};
    case ProcessorClass::PentiumMMX:
      return {PROCESSOR_ARCHITECTURE_INTEL, PROCESSOR_INTEL_PENTIUM, 5, 0x0403, 4096};
    // NOTE: Windows NT on the Alpha uses 8 KB pages.
    case ProcessorClass::Alpha:
      return {PROCESSOR_ARCHITECTURE_ALPHA, PROCESSOR_ALPHA_21064, 21064, 0, 8192};
  }
  return HostAnswer();
}

DWORD HostProcessorCount() {
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  if (online < 1) return 1;
  return online > 32 ? 32 : static_cast<DWORD>(online);  // one bit each in dwActiveProcessorMask
}

}  // namespace

}  // namespace kst

extern "C" {

KSTWIN_API void WINAPI GetSystemInfo(LPSYSTEM_INFO information) {
  kst::host::GuardedVoidCall([&] {
    if (!information) return;
    const kst::MachineConfig& config = kst::Machine::Current().Config();
    const kst::ProcessorAnswer answer = kst::AnswerFor(config.processor);
    const DWORD processors = kst::HostProcessorCount();
    std::memset(information, 0, sizeof *information);
    information->wProcessorArchitecture = answer.architecture;
    information->dwPageSize = answer.page_size;
    // NOTE: 9x maps programs from 4 MB up and keeps the top 2 GB for itself; NT starts at 64 KB and
    // keeps the 64 KB below 2 GB unmapped.
    if (kst::IsNtFamily(config.version)) {
      information->lpMinimumApplicationAddress = reinterpret_cast<LPVOID>(0x00010000);
      information->lpMaximumApplicationAddress = reinterpret_cast<LPVOID>(0x7FFEFFFF);
    } else {
      information->lpMinimumApplicationAddress = reinterpret_cast<LPVOID>(0x00400000);
      information->lpMaximumApplicationAddress = reinterpret_cast<LPVOID>(0x7FFFFFFF);
    }
    information->dwActiveProcessorMask = processors >= 32 ? 0xFFFFFFFFUL : (1UL << processors) - 1;
    information->dwNumberOfProcessors = processors;
    information->dwProcessorType = answer.type;
    information->dwAllocationGranularity = 65536;
    information->wProcessorLevel = answer.level;
    information->wProcessorRevision = answer.revision;
  });
}

KSTWIN_API DWORD WINAPI KstCpuidFeatureEdx(void) {
  return kst::host::GuardedCall(DWORD{0}, [&]() -> DWORD {
    const DWORD host = kst::HostCpuid().edx;
    switch (kst::Machine::Current().Config().processor) {
      case kst::ProcessorClass::Automatic:
        return host;
      case kst::ProcessorClass::I386:
      case kst::ProcessorClass::I486:
      case kst::ProcessorClass::Pentium:
        return host & ~KST_CPUID_EDX_MMX;
      case kst::ProcessorClass::PentiumMMX:
        return host | KST_CPUID_EDX_MMX;
      case kst::ProcessorClass::Alpha:
        return 0;
    }
    return host;
  });
}

}  // extern "C"
