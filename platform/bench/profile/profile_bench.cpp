// Profile (INI file) operations on files of 1,000 to 64,000 lines: a whole section written (into
// an empty section and over one of as many lines), one key read and one key written, and one key of
// a one-key section read while nothing changes. Writes read, parse and write the whole file, so
// they cost time in proportion to the file's lines (the reported complexity is N); a read of an
// unchanged file reuses its parse and costs the section it reads: a key of the big section grows
// with it, a key of the one-key section costs as much in a file of 50,000 lines as in a small one
// (OtherSectionRead/0 is the small file, the yardstick). Run: build/bin/kstwin_profile_bench (it
// makes a machine of its own in the temporary folder).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "kstwin/profile.h"
#include "test_machine.h"

namespace {

constexpr const char* kFile = "C:\\WINDOWS\\BENCH.INI";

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

// n lines written into an empty section: every line is a new one.
void SectionWrite(benchmark::State& state) {
  const int lines = static_cast<int>(state.range(0));
  MakeFile(lines);
  const std::string list = SectionList(lines, 'b');
  const char empty[2] = {'\0', '\0'};
  for (auto _ : state) {
    state.PauseTiming();
    if (!WritePrivateProfileSectionA("Big", empty, kFile)) state.SkipWithError("emptying failed");
    state.ResumeTiming();
    if (!WritePrivateProfileSectionA("Big", list.c_str(), kFile)) state.SkipWithError("write failed");
  }
  state.SetComplexityN(lines);
}

// n lines written over the n lines of a section: every line is rewritten in place.
void SectionRewrite(benchmark::State& state) {
  const int lines = static_cast<int>(state.range(0));
  MakeFile(lines);
  const std::string lists[2] = {SectionList(lines, 'b'), SectionList(lines, 'c')};
  int turn = 0;
  for (auto _ : state) {
    if (!WritePrivateProfileSectionA("Big", lists[turn].c_str(), kFile)) state.SkipWithError("write failed");
    turn ^= 1;
  }
  state.SetComplexityN(lines);
}

void KeyRead(benchmark::State& state) {
  const int lines = static_cast<int>(state.range(0));
  MakeFile(lines);
  LetTheFileSettle();
  const std::string key = "key" + std::to_string(lines - 1);
  char value[64];
  for (auto _ : state) {
    if (GetPrivateProfileStringA("Big", key.c_str(), "", value, sizeof value, kFile) == 0) {
      state.SkipWithError("key missing");
    }
    benchmark::DoNotOptimize(value);
  }
  state.SetComplexityN(lines);
}

// The key of the one-key section after [Big]; lines 0 leaves [Big] out (the small file).
void OtherSectionRead(benchmark::State& state) {
  const int lines = static_cast<int>(state.range(0));
  if (lines == 0) {
    BenchMachine();
    kst::test::FreshMachine::WriteHostFile(BenchMachine().Host(kFile),
                                           "[Before]\r\nb=1\r\n[After]\r\nz=1\r\n");
  } else {
    MakeFile(lines);
  }
  LetTheFileSettle();
  char value[64];
  for (auto _ : state) {
    if (GetPrivateProfileStringA("After", "z", "", value, sizeof value, kFile) == 0)
      state.SkipWithError("key missing");
    benchmark::DoNotOptimize(value);
  }
}

void KeyWrite(benchmark::State& state) {
  const int lines = static_cast<int>(state.range(0));
  MakeFile(lines);
  const std::string key = "key" + std::to_string(lines - 1);
  const char* values[2] = {"first", "second"};
  int turn = 0;
  for (auto _ : state) {
    if (!WritePrivateProfileStringA("Big", key.c_str(), values[turn], kFile))
      state.SkipWithError("write failed");
    turn ^= 1;
  }
  state.SetComplexityN(lines);
}

BENCHMARK(SectionWrite)->Arg(1000)->Arg(8000)->Arg(64000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(SectionRewrite)->Arg(1000)->Arg(8000)->Arg(64000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(KeyRead)->Arg(1000)->Arg(8000)->Arg(64000)->Unit(benchmark::kMicrosecond)->Complexity();
BENCHMARK(OtherSectionRead)->Arg(0)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMicrosecond);
BENCHMARK(KeyWrite)
    ->Arg(1000)
    ->Arg(8000)
    ->Arg(10000)
    ->Arg(50000)
    ->Arg(64000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

}  // namespace
