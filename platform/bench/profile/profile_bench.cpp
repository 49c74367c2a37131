// Profile (INI file) operations on files of 1,000 to 64,000 lines: a whole section written (into
// an empty section and over one of as many lines), one key read and one key written, one key of
// a one-key section read while nothing changes, and one key written while 16 threads read the
// file. Writes read, parse and write the whole file, so they cost time in proportion to the file's
// lines (the reported complexity is N); a read of an unchanged file reuses its parse and costs the
// section it reads: a key of the big section grows with it, a key of the one-key section costs as
// much in a file of 50,000 lines as in a small one.
//
// Every case prints "x read": its time per call against the yardstick, one read of the one-key
// section of a small unchanged file, timed in the same run right after the case (wall-clock time,
// since writers wait for locks and the disk). Run: build/bin/kstwin_profile_bench (it makes a
// machine of its own in the temporary folder).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "benchmain.h"
#include "kstwin/profile.h"
#include "test_machine.h"

namespace {

using Clock = kst::CaseTime::Clock;

constexpr const char* kFile = "C:\\WINDOWS\\BENCH.INI";
constexpr const char* kYardstickFile = "C:\\WINDOWS\\YARDSTICK.INI";
constexpr const char* kSmallFile = "[Before]\r\nb=1\r\n[After]\r\nz=1\r\n";

// The machine every benchmark works in, made once.
kst::test::FreshMachine& BenchMachine() {
  static kst::test::FreshMachine machine;
  return machine;
}

// "key<n>=<tag>value<n>" for n below lines, as one double-zero-terminated list.
std::string SectionList(int lines, char tag) {
  std::string list;
  for (int n = 0; n < lines; ++n) {
    list += "key" + std::to_string(n) + "=" + tag + "value" + std::to_string(n);
    list += '\0';
  }
  list += '\0';
  return list;
}

// A file with a short section before and after [Big], which holds lines keys.
void MakeFile(int lines) {
  BenchMachine();
  kst::test::FreshMachine::WriteHostFile(BenchMachine().Host(kFile), "[Before]\r\nb=1\r\n");
  if (!WritePrivateProfileSectionA("Big", SectionList(lines, 'a').c_str(), kFile) ||
      !WritePrivateProfileStringA("After", "z", "1", kFile)) {
    std::abort();
  }
}

// A file keeps its parse once it has been left alone for a while (see the profile functions);
// the read benchmarks wait that long before they measure.
void LetTheFileSettle() {
  sleep(3);
}

// Seconds of one yardstick read (the one-key section of a small file left alone), timed now, once
// its parse is kept.
double YardstickRead() {
  static bool made = false;
  if (!made) {
    BenchMachine();
    kst::test::FreshMachine::WriteHostFile(BenchMachine().Host(kYardstickFile), kSmallFile);
    LetTheFileSettle();
    made = true;
  }
  constexpr int kReads = 2000;
  char value[64];
  if (GetPrivateProfileStringA("After", "z", "", value, sizeof value, kYardstickFile) == 0) std::abort();
  const Clock::time_point start = Clock::now();
  for (int n = 0; n < kReads; ++n) {
    if (GetPrivateProfileStringA("After", "z", "", value, sizeof value, kYardstickFile) == 0) std::abort();
  }
  return kst::CaseTime::Seconds(Clock::now() - start) / kReads;
}

// Sets the case's "x read" (and "longest x read" with longest set) against the yardstick.
void ReportAgainstRead(kst::CaseTime& time, bool longest = false) {
  time.Report("x read", YardstickRead(), longest);
}

// n lines written into an empty section: every line is a new one.
void SectionWrite(benchmark::State& state) {
  const int lines = static_cast<int>(state.range(0));
  MakeFile(lines);
  const std::string list = SectionList(lines, 'b');
  const char empty[2] = {'\0', '\0'};
  kst::CaseTime time(state);
  for (auto _ : state) {
    state.PauseTiming();
    if (!WritePrivateProfileSectionA("Big", empty, kFile)) state.SkipWithError("emptying failed");
    state.ResumeTiming();
    time.Time([&] {
      if (!WritePrivateProfileSectionA("Big", list.c_str(), kFile)) state.SkipWithError("write failed");
    });
  }
  ReportAgainstRead(time);
  state.SetComplexityN(lines);
}

// n lines written over the n lines of a section: every line is rewritten in place.
void SectionRewrite(benchmark::State& state) {
  const int lines = static_cast<int>(state.range(0));
  MakeFile(lines);
  const std::string lists[2] = {SectionList(lines, 'b'), SectionList(lines, 'c')};
  int turn = 0;
  kst::CaseTime time(state);
  for (auto _ : state) {
    time.Time([&] {
      if (!WritePrivateProfileSectionA("Big", lists[turn].c_str(), kFile))
        state.SkipWithError("write failed");
    });
    turn ^= 1;
  }
  ReportAgainstRead(time);
  state.SetComplexityN(lines);
}

void KeyRead(benchmark::State& state) {
  const int lines = static_cast<int>(state.range(0));
  MakeFile(lines);
  LetTheFileSettle();
  const std::string key = "key" + std::to_string(lines - 1);
  char value[64];
  kst::CaseTime time(state);
  for (auto _ : state) {
    time.Time([&] {
      if (GetPrivateProfileStringA("Big", key.c_str(), "", value, sizeof value, kFile) == 0) {
        state.SkipWithError("key missing");
      }
    });
    benchmark::DoNotOptimize(value);
  }
  ReportAgainstRead(time);
  state.SetComplexityN(lines);
}

// The key of the one-key section after [Big]; lines 0 leaves [Big] out (the small file).
void OtherSectionRead(benchmark::State& state) {
  const int lines = static_cast<int>(state.range(0));
  if (lines == 0) {
    BenchMachine();
    kst::test::FreshMachine::WriteHostFile(BenchMachine().Host(kFile), kSmallFile);
  } else {
    MakeFile(lines);
  }
  LetTheFileSettle();
  char value[64];
  kst::CaseTime time(state);
  for (auto _ : state) {
    time.Time([&] {
      if (GetPrivateProfileStringA("After", "z", "", value, sizeof value, kFile) == 0)
        state.SkipWithError("key missing");
    });
    benchmark::DoNotOptimize(value);
  }
  ReportAgainstRead(time);
}

void KeyWrite(benchmark::State& state) {
  const int lines = static_cast<int>(state.range(0));
  MakeFile(lines);
  const std::string key = "key" + std::to_string(lines - 1);
  const char* values[2] = {"first", "second"};
  int turn = 0;
  kst::CaseTime time(state);
  for (auto _ : state) {
    time.Time([&] {
      if (!WritePrivateProfileStringA("Big", key.c_str(), values[turn], kFile))
        state.SkipWithError("write failed");
    });
    turn ^= 1;
  }
  ReportAgainstRead(time);
  state.SetComplexityN(lines);
}

// One key of a small file written while range(0) threads read another key of it without pause:
// every write must be served in turn, however many read ("reads/write" tells how many got in).
void KeyWriteUnderReaders(benchmark::State& state) {
  const int readers = static_cast<int>(state.range(0));
  BenchMachine();
  kst::test::FreshMachine::WriteHostFile(BenchMachine().Host(kFile), kSmallFile);
  std::atomic<bool> stop{false};
  std::atomic<long> reads{0};
  std::vector<std::thread> threads;
  for (int n = 0; n < readers; ++n) {
    threads.emplace_back([&] {
      char value[64];
      while (!stop.load(std::memory_order_relaxed)) {
        GetPrivateProfileStringA("After", "z", "", value, sizeof value, kFile);
        reads.fetch_add(1, std::memory_order_relaxed);
      }
    });
  }
  const char* values[2] = {"first", "second"};
  int turn = 0;
  kst::CaseTime time(state);
  for (auto _ : state) {
    time.Time([&] {
      if (!WritePrivateProfileStringA("Before", "b", values[turn], kFile))
        state.SkipWithError("write failed");
    });
    turn ^= 1;
  }
  stop = true;
  for (std::thread& thread : threads) thread.join();
  if (state.iterations() > 0)
    state.counters["reads/write"] = static_cast<double>(reads.load()) / state.iterations();
  ReportAgainstRead(time, true);
}

BENCHMARK(SectionWrite)->Arg(1000)->Arg(8000)->Arg(64000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(SectionRewrite)->Arg(1000)->Arg(8000)->Arg(64000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(KeyRead)->Arg(1000)->Arg(8000)->Arg(64000)->Unit(benchmark::kMicrosecond)->Complexity();
BENCHMARK(OtherSectionRead)->Arg(0)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMicrosecond);
BENCHMARK(KeyWriteUnderReaders)->Arg(0)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(KeyWrite)
    ->Arg(1000)
    ->Arg(8000)
    ->Arg(10000)
    ->Arg(50000)
    ->Arg(64000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

}  // namespace
