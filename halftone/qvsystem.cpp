// The system queries, the error test, the version text and the stopwatch.
#include "processor_probe.h"
#include "qvlayer.h"

namespace {

constexpr char kVersionText[] = "A.05.03.000";
static_assert(sizeof kVersionText == 12, "the version text has 11 characters");

DWORD PerformanceCountLow() {
  LARGE_INTEGER count = {};
  QueryPerformanceCounter(&count);
  return static_cast<DWORD>(count.QuadPart & 0xFFFFFFFFu);
}

}  // namespace

TQVOS QVGetOSVersion() {
  switch (CSGetOSVersion()) {
    case CSOS_Win32s:
      return QVOS_Win32s;
    case CSOS_Win9x:
      return QVOS_Win9x;
    case CSOS_WinNT:
      return QVOS_WinNT;
    default:
      return QVOS_Unknown;
  }
}

// The processor class, as the set's processor probe finds it.
TQVSysArch QVSystemArchitecture() {
  return KstProbeProcessorClass<TQVSysArch>();
}

// 1 when an x87 unit answers, else 0. The caller's floating-point state is kept.
int QVHasFloatingPoint() {
  return KstProbeFloatingPoint<TQVSysArch>();
}

long QVIsError(long code, ...) {
  return code < 0 ? 1 : 0;
}

long QVBenchkitVersion(char* buffer, HTClient client) {
  if (buffer == NULL) return HT_ErrBadState;
  CSCopyMemory(kVersionText, buffer, sizeof kVersionText);
  return HT_Ok;
}

void StopwatchReset(Stopwatch* watch) {
  *watch = Stopwatch{0, 0, 0, 0};
}

void StopwatchStart(Stopwatch* watch) {
  watch->state = 1;
  watch->startCount = PerformanceCountLow();
}

void StopwatchStop(Stopwatch* watch) {
  watch->state = 2;
  watch->stopCount = PerformanceCountLow();
  watch->total += (watch->stopCount - watch->startCount) / 100;
}

DWORD StopwatchElapsed(const Stopwatch* watch) {
  return watch->total;
}
