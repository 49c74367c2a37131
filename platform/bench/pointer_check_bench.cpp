// Costs of the pointer checks (IsBadReadPtr, IsBadWritePtr, IsBadStringPtrA), which the common
// services make on every pointer a caller hands them, against the yardstick of a one-key section
// read in a small INI file (GetPrivateProfileStringA of an unchanged file), timed beside each case
// in the same run: "x key read" is the check's time over the read's; "x syscall" is it over a bare
// system call's. A check of a few pages must
// cost a small part of the read; a check of a long range (many pages) reads the memory map and
// costs about as much as the read. Run: build/bin/kstwin_pointer_check_bench (it makes a machine
// of its own in the temporary folder).
#include <sys/mman.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include <benchmark/benchmark.h>

#include "kstwin/kernel.h"
#include "kstwin/profile.h"
#include "test_machine.h"

namespace {

constexpr const char* kFile = "C:\\WINDOWS\\CHECKS.INI";
constexpr size_t kPage = 4096;
constexpr int kYardstickReads = 200;

// The thread's processor time (the kernel's share included): other work on a shared machine does
// not enter the ratios.
double ThreadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The machine with the yardstick's file, made once; its parse is kept once it has been left
// alone for a while (see the profile functions), so the first use waits that long.
void PrepareYardstick() {
  static kst::test::FreshMachine* machine = nullptr;
  if (machine) return;
  machine = new kst::test::FreshMachine;
  kst::test::FreshMachine::WriteHostFile(machine->Host(kFile), "[Small]\r\nkey=value\r\n");
  sleep(3);
}

// Seconds of one one-key read, the mean of a batch.
double YardstickSeconds() {
  PrepareYardstick();
  char value[32];
  const double start = ThreadSeconds();
  for (int read = 0; read < kYardstickReads; ++read) {
    if (GetPrivateProfileStringA("Small", "key", "", value, sizeof value, kFile) != 5) std::abort();
    benchmark::DoNotOptimize(value);
  }
  return (ThreadSeconds() - start) / kYardstickReads;
}

// Memory the checks look at: pages of the process's own, read-write, filled with 'x' and ending
// in a terminator.
struct Area {
  explicit Area(size_t pages) : bytes(pages * kPage) {
    void* mapped = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) std::abort();
    start = static_cast<char*>(mapped);
    std::memset(start, 'x', bytes);
    start[bytes - 1] = '\0';
  }
  ~Area() { munmap(start, bytes); }
  size_t bytes;
  char* start;
};

// Seconds of one bare system call (getppid), the mean of a batch: the least a probe of the
// kernel costs.
double SystemCallSeconds() {
  constexpr int kCalls = 2000;
  const double start = ThreadSeconds();
  for (int call = 0; call < kCalls; ++call) benchmark::DoNotOptimize(syscall(SYS_getppid));
  return (ThreadSeconds() - start) / kCalls;
}

// Runs check in the loop, the yardsticks before and after it, and sets the ratios.
template <class Check>
void TimeAgainstYardstick(benchmark::State& state, Check check) {
  double yardstick = YardstickSeconds();
  double system_call = SystemCallSeconds();
  const double start = ThreadSeconds();
  for (auto _ : state) benchmark::DoNotOptimize(check());
  const double check_seconds = (ThreadSeconds() - start) / static_cast<double>(state.iterations());
  yardstick = (yardstick + YardstickSeconds()) / 2;
  system_call = (system_call + SystemCallSeconds()) / 2;
  state.counters["x key read"] = check_seconds / yardstick;
  state.counters["x syscall"] = check_seconds / system_call;
  state.counters["key read us"] = yardstick * 1e6;
}

// A structure of a page or less, as the services check most often (the argument: its bytes).
void IsBadReadPtr_Small(benchmark::State& state) {
  Area area(1);
  const UINT_PTR bytes = static_cast<UINT_PTR>(state.range(0));
  TimeAgainstYardstick(state, [&] {
    if (IsBadReadPtr(area.start, bytes)) std::abort();
    return 0;
  });
}

void IsBadWritePtr_Small(benchmark::State& state) {
  Area area(1);
  const UINT_PTR bytes = static_cast<UINT_PTR>(state.range(0));
  TimeAgainstYardstick(state, [&] {
    if (IsBadWritePtr(area.start, bytes)) std::abort();
    return 0;
  });
}

// A range of the given number of pages: up to a few dozen each page is probed, beyond that the
// memory map is read.
void IsBadReadPtr_Pages(benchmark::State& state) {
  const size_t pages = static_cast<size_t>(state.range(0));
  Area area(pages);
  TimeAgainstYardstick(state, [&] {
    if (IsBadReadPtr(area.start, area.bytes)) std::abort();
    return 0;
  });
}

// A terminated string of the given length (a path, a name), checked without a limit.
void IsBadStringPtrA_Length(benchmark::State& state) {
  Area area(1);
  const char* text = area.start + area.bytes - 1 - static_cast<size_t>(state.range(0));
  TimeAgainstYardstick(state, [&] {
    if (IsBadStringPtrA(text, 0xFFFFFFFFu)) std::abort();
    return 0;
  });
}

BENCHMARK(IsBadReadPtr_Small)->Arg(16)->Arg(4096)->Unit(benchmark::kMicrosecond);
BENCHMARK(IsBadWritePtr_Small)->Arg(16)->Arg(4096)->Unit(benchmark::kMicrosecond);
BENCHMARK(IsBadReadPtr_Pages)->Arg(16)->Arg(32)->Arg(33)->Arg(256)->Unit(benchmark::kMicrosecond);
BENCHMARK(IsBadStringPtrA_Length)->Arg(8)->Arg(256)->Unit(benchmark::kMicrosecond);

}  // namespace
