// What the shared benchmark main offers the benchmarks it runs.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>

namespace kst {

// The wall-clock time of the calls a benchmark case measures, reported as a ratio to a yardstick
// timed in the same run (wall-clock, since calls that wait for locks or the disk count whole).
class CaseTime {
public:
  using Clock = std::chrono::steady_clock;

  explicit CaseTime(benchmark::State& state) : state_(state) {}

  // Runs call and adds its time to the case's.
  template <typename Call>
  void Time(Call&& call) {
    const Clock::time_point start = Clock::now();
    call();
    const Clock::duration took = Clock::now() - start;
    total_ += took;
    longest_ = std::max(longest_, took);
  }

  // Sets the counter name to the time per iteration over yardstick_seconds, and "longest <name>"
  // to the longest call's when longest is set. Nothing when no iteration ran.
  void Report(const std::string& name, double yardstick_seconds, bool longest = false) {
    if (state_.iterations() == 0 || yardstick_seconds <= 0) return;
    state_.counters[name] = Seconds(total_) / static_cast<double>(state_.iterations()) / yardstick_seconds;
    if (longest) state_.counters["longest " + name] = Seconds(longest_) / yardstick_seconds;
  }

  static double Seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

private:
  benchmark::State& state_;
  Clock::duration total_{};
  Clock::duration longest_{};
};

// The value of the program's own argument --<name>=<value>, taken out of the command line before
// the benchmark library reads it; empty when it was not given.
std::string BenchmarkArgument(const std::string& name);

// Registers an argument name (--<name>=<value>) the program takes; call before main runs, from a
// static initialiser of the benchmark's file.
bool TakeBenchmarkArgument(const std::string& name, const std::string& help);

}  // namespace kst
