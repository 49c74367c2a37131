// Costs of the registry calls against the number of values in one key: reading a value, writing
// one (the whole hive is written and flushed), listing them all, and the first call after another
// process changed the hive (the file is read and parsed again). Reading and listing must not grow
// with the hive beyond the values listed; writing and loading grow linearly.
//
// Every case prints "x query": its time per call (per listing) against the yardstick, a query of
// one value of the case's own key (which costs the same at any size of the hive), timed in the
// same run right after the case (wall-clock time, since writes wait for the disk).
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include <benchmark/benchmark.h>

#include "benchmain.h"
#include "kstwin/registry.h"
#include "registry/registry_hive.h"
#include "test_machine.h"

namespace {

constexpr const char* kKeyPath = "SOFTWARE\\Bench";

// A machine whose HKLM\SOFTWARE\Bench holds count values "value <i>" = i, made once per count.
struct BenchMachine {
  std::unique_ptr<kst::test::FreshMachine> machine;
  HKEY key = nullptr;
};

BenchMachine& MachineWith(int count) {
  static std::map<int, BenchMachine> machines;
  BenchMachine& entry = machines[count];
  if (!entry.machine) {
    entry.machine = std::make_unique<kst::test::FreshMachine>();
    std::string text = "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\" + std::string(kKeyPath) + "]\n";
    for (int i = 0; i < count; ++i) {
      char line[64];
      std::snprintf(line, sizeof line, "\"value %d\"=dword:%08x\n", i, static_cast<unsigned>(i));
      text += line;
    }
    std::istringstream in(text);
    if (const std::string error = kst::ImportRegistry(entry.machine->Root(), in); !error.empty()) {
      std::fprintf(stderr, "import failed: %s\n", error.c_str());
      std::abort();
    }
  }
  setenv("KST_MACHINE", entry.machine->Root().c_str(), 1);
  if (!entry.key && RegOpenKeyA(HKEY_LOCAL_MACHINE, kKeyPath, &entry.key) != ERROR_SUCCESS) std::abort();
  return entry;
}

std::string MiddleName(int count) {
  return "value " + std::to_string(count / 2);
}

using Clock = kst::CaseTime::Clock;

// Seconds of one yardstick query (the middle value of the key of count values), timed now, once
// the hive is loaded.
double YardstickQuery(int count) {
  constexpr int kQueries = 2000;
  BenchMachine& bench = MachineWith(count);
  const std::string name = MiddleName(count);
  if (RegQueryValueExA(bench.key, name.c_str(), nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
    std::abort();
  const Clock::time_point start = Clock::now();
  for (int n = 0; n < kQueries; ++n) {
    DWORD data = 0;
    DWORD size = sizeof data;
    if (RegQueryValueExA(bench.key, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(&data), &size) !=
        ERROR_SUCCESS) {
      std::abort();
    }
  }
  return kst::CaseTime::Seconds(Clock::now() - start) / kQueries;
}

// Sets the case's "x query" against the yardstick; count is the number of values of its key.
void ReportAgainstQuery(kst::CaseTime& time, int count) {
  time.Report("x query", YardstickQuery(count));
}

void Registry_QueryValue(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  BenchMachine& bench = MachineWith(count);
  const std::string name = MiddleName(count);
  kst::CaseTime time(state);
  for (auto _ : state) {
    DWORD data = 0;
    DWORD size = sizeof data;
    LONG result = ERROR_SUCCESS;
    time.Time([&] {
      result =
          RegQueryValueExA(bench.key, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(&data), &size);
    });
    if (result != ERROR_SUCCESS) {
      state.SkipWithError("RegQueryValueExA failed");
      break;
    }
    benchmark::DoNotOptimize(data);
  }
  ReportAgainstQuery(time, count);
  state.SetComplexityN(count);
}

void Registry_SetValue(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  BenchMachine& bench = MachineWith(count);
  const std::string name = MiddleName(count);
  DWORD data = 0;
  kst::CaseTime time(state);
  for (auto _ : state) {
    ++data;
    LONG result = ERROR_SUCCESS;
    time.Time([&] {
      result = RegSetValueExA(bench.key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data),
                              sizeof data);
    });
    if (result != ERROR_SUCCESS) {
      state.SkipWithError("RegSetValueExA failed");
      break;
    }
  }
  ReportAgainstQuery(time, count);
  state.SetComplexityN(count);
}

// One iteration lists every value of the key.
void Registry_EnumerateAll(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  BenchMachine& bench = MachineWith(count);
  kst::CaseTime time(state);
  for (auto _ : state) {
    LONG result = ERROR_SUCCESS;
    time.Time([&] {
      for (DWORD index = 0;; ++index) {
        char name[32];
        DWORD name_size = sizeof name;
        result = RegEnumValueA(bench.key, index, name, &name_size, nullptr, nullptr, nullptr, nullptr);
        if (result != ERROR_SUCCESS) break;
      }
    });
    if (result != ERROR_NO_MORE_ITEMS) {
      state.SkipWithError("RegEnumValueA failed");
      return;
    }
  }
  ReportAgainstQuery(time, count);
  state.SetItemsProcessed(state.iterations() * count);
  state.SetComplexityN(count);
}

// The call after the hive file changed (a new modification time, as another process's write
// gives): the file is read and parsed again.
void Registry_FirstLoad(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  BenchMachine& bench = MachineWith(count);
  const std::string hive = bench.machine->Root() + "/" + kst::registry::kHiveFileName;
  const std::string name = MiddleName(count);
  long tick = 0;
  kst::CaseTime time(state);
  for (auto _ : state) {
    state.PauseTiming();
    const timespec times[2] = {{0, UTIME_OMIT}, {++tick, 0}};
    utimensat(AT_FDCWD, hive.c_str(), times, 0);
    state.ResumeTiming();
    LONG result = ERROR_SUCCESS;
    time.Time(
        [&] { result = RegQueryValueExA(bench.key, name.c_str(), nullptr, nullptr, nullptr, nullptr); });
    if (result != ERROR_SUCCESS) {
      state.SkipWithError("RegQueryValueExA failed");
      break;
    }
  }
  ReportAgainstQuery(time, count);
  state.SetComplexityN(count);
}

BENCHMARK(Registry_QueryValue)->Arg(100)->Arg(10000)->Arg(100000)->Complexity(benchmark::o1);
BENCHMARK(Registry_SetValue)
    ->Arg(100)
    ->Arg(10000)
    ->Arg(50000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK(Registry_EnumerateAll)
    ->Arg(100)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK(Registry_FirstLoad)
    ->Arg(100)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace
