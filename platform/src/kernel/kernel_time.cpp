// Clocks of the process: the performance counter, the tick count and Sleep, all on CLOCK_MONOTONIC.
#include <sched.h>
#include <time.h>

#include <cerrno>
#include <cstdint>

#include "kstwin/handles.h"
#include "kstwin/kernel.h"

namespace kst {

namespace {

// NOTE: Windows 9x counts the performance counter with the PC's timer chip, 1193182 ticks a second,
// and programs of that time expect that rate. It also keeps the counter's low 32 bits (which callers
// often keep alone) from wrapping for an hour rather than minutes at a faster rate.
constexpr int64_t kPerformanceFrequency = 1193182;

timespec MonotonicNow() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now;
}

}  // namespace

}  // namespace kst

extern "C" {

KSTWIN_API BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* count) {
  if (!count) {
    SetLastError(ERROR_NOACCESS);
    return FALSE;
  }
  const timespec now = kst::MonotonicNow();
  // Whole seconds and the fraction apart, so the product stays within 64 bits.
  count->QuadPart = static_cast<int64_t>(now.tv_sec) * kst::kPerformanceFrequency +
                    static_cast<int64_t>(now.tv_nsec) * kst::kPerformanceFrequency / 1000000000;
  return TRUE;
}

KSTWIN_API BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
  if (!frequency) {
    SetLastError(ERROR_NOACCESS);
    return FALSE;
  }
  frequency->QuadPart = kst::kPerformanceFrequency;
  return TRUE;
}

KSTWIN_API DWORD WINAPI GetTickCount(void) {
  const timespec now = kst::MonotonicNow();
  const uint64_t milliseconds =
      static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec) / 1000000;
  return static_cast<DWORD>(milliseconds);
}

KSTWIN_API void WINAPI Sleep(DWORD milliseconds) {
  if (milliseconds == 0) {
    sched_yield();
    return;
  }
  if (milliseconds == INFINITE) {
    for (;;) {
      timespec day{86400, 0};
      nanosleep(&day, nullptr);
    }
  }
  timespec remaining{static_cast<time_t>(milliseconds / 1000),
                     static_cast<long>(milliseconds % 1000) * 1000000L};
  while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
  }
}

}  // extern "C"
