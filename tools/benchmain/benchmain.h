// What the shared benchmark main offers the benchmarks it runs.
#pragma once

#include <string>

namespace kst {

// The value of the program's own argument --<name>=<value>, taken out of the command line before
// the benchmark library reads it; empty when it was not given.
std::string BenchmarkArgument(const std::string& name);

// Registers an argument name (--<name>=<value>) the program takes; call before main runs, from a
// static initialiser of the benchmark's file.
bool TakeBenchmarkArgument(const std::string& name, const std::string& help);

}  // namespace kst
