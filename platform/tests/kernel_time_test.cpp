// Conformance of the clocks: QueryPerformanceCounter, QueryPerformanceFrequency, GetTickCount, Sleep.
// Only orderings and lower bounds are checked: a sleep never ends early, but may end late.
#include <gtest/gtest.h>

#include "kstwin/kernel.h"

namespace {

constexpr DWORD kSentinelError = 0xdeadbeef;

TEST(KernelTimeTest, FrequencyIsTheRateWindows9xReports) {
  LARGE_INTEGER frequency;
  frequency.QuadPart = -1;
  SetLastError(kSentinelError);
  EXPECT_TRUE(QueryPerformanceFrequency(&frequency));
  EXPECT_EQ(frequency.QuadPart, 1193182) << "the PC timer's rate, which Windows 9x reports";
  EXPECT_EQ(GetLastError(), kSentinelError) << "success leaves the last error";
}

TEST(KernelTimeTest, NullOutputsFailWithNoAccess) {
  struct Case {
    int number;
    BOOL(WINAPI* call)(LARGE_INTEGER*);
    const char* name;
  };
  const Case cases[] = {
      {1, QueryPerformanceCounter, "QueryPerformanceCounter"},
      {2, QueryPerformanceFrequency, "QueryPerformanceFrequency"},
  };
  for (const Case& c : cases) {
    SetLastError(kSentinelError);
    EXPECT_FALSE(c.call(nullptr)) << "case " << c.number << ": " << c.name;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOACCESS))
        << "case " << c.number << ": " << c.name << " (NT reports a bad output pointer as ERROR_NOACCESS)";
  }
}

TEST(KernelTimeTest, CountersNeverRunBackwardsAndSleepLastsAtLeastItsTime) {
  LARGE_INTEGER before, after;
  ASSERT_TRUE(QueryPerformanceCounter(&before));
  const DWORD ticks_before = GetTickCount();
  SetLastError(kSentinelError);
  Sleep(30);
  EXPECT_EQ(GetLastError(), kSentinelError) << "Sleep sets no error";
  ASSERT_TRUE(QueryPerformanceCounter(&after));
  const DWORD ticks_after = GetTickCount();
  // 30 ms at 1193182 ticks a second is 35795 ticks.
  EXPECT_GE(after.QuadPart - before.QuadPart, 35795) << "the counter advanced by the sleep at least";
  EXPECT_GE(static_cast<DWORD>(ticks_after - ticks_before), 29u) << "the tick count too (1 ms of rounding)";
  Sleep(0);  // gives up the time slice and returns
  LARGE_INTEGER later;
  ASSERT_TRUE(QueryPerformanceCounter(&later));
  EXPECT_GE(later.QuadPart, after.QuadPart);
}

}  // namespace
