// Runs the program's benchmarks. Before the figures it says whether this 32-bit program runs
// emulated: then every instruction is translated and the figures are not the project's speed.
#include <sys/utsname.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>

#include <benchmark/benchmark.h>

#include "benchmain.h"

namespace {

// The program's own arguments: name -> help, and the values given.
std::map<std::string, std::string>& ArgumentHelp() {
  static std::map<std::string, std::string> help;
  return help;
}
std::map<std::string, std::string>& ArgumentValues() {
  static std::map<std::string, std::string> values;
  return values;
}

// Takes the program's own --<name>=<value> arguments out of argv.
void TakeOwnArguments(int* argc, char** argv) {
  int kept = 1;
  for (int at = 1; at < *argc; ++at) {
    const std::string argument = argv[at];
    bool own = false;
    for (const auto& [name, help] : ArgumentHelp()) {
      const std::string prefix = "--" + name + "=";
      if (argument.rfind(prefix, 0) == 0) {
        ArgumentValues()[name] = argument.substr(prefix.size());
        own = true;
      }
    }
    if (!own) argv[kept++] = argv[at];
  }
  *argc = kept;
}

// True when 32-bit programs go through the emulator registered by tools/bootstrap.sh, or when
// the kernel reports a 32-bit machine to a process of a 64-bit host (only the emulator does).
bool RunsEmulated() {
  std::ifstream handler("/proc/sys/fs/binfmt_misc/kst-i386");
  std::string state;
  if (handler && std::getline(handler, state) && state == "enabled") return true;
  utsname name{};
  if (uname(&name) != 0) return false;
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line;
  bool host_is_64bit = false;
  while (std::getline(cpuinfo, line)) {
    if (line.rfind("flags", 0) == 0) {
      host_is_64bit = line.find(" lm ") != std::string::npos;
      break;
    }
  }
  return host_is_64bit && std::strcmp(name.machine, "x86_64") != 0;
}

}  // namespace

namespace kst {

std::string BenchmarkArgument(const std::string& name) {
  const auto found = ArgumentValues().find(name);
  return found == ArgumentValues().end() ? std::string() : found->second;
}

bool TakeBenchmarkArgument(const std::string& name, const std::string& help) {
  ArgumentHelp()[name] = help;
  return true;
}

}  // namespace kst

int main(int argc, char** argv) {
  if (RunsEmulated()) {
    std::printf(
        "NOTE: this benchmark runs emulated (qemu-i386); its figures are not comparable "
        "with a native run.\n");
    std::fflush(stdout);
  }
  for (int at = 1; at < argc; ++at) {
    if (std::strcmp(argv[at], "--help") == 0) {
      for (const auto& [name, help] : ArgumentHelp())
        std::printf("  --%s=...  %s\n", name.c_str(), help.c_str());
    }
  }
  TakeOwnArguments(&argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
