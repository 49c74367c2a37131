// kstprint's whole run: read the pictures, print them as one job, write planes, previews and the
// summary. Returns the program's exit code (0 printed, 1 an engine or file failure, 2 a usage error).
#pragma once

#include <exception>
#include <ostream>
#include <string>
#include <vector>

namespace kstprint {

// Every exception of the run ends in one message on err and exit code 1 (ReportFailure).
int RunPrint(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// Tells on err, in one line, why the run was stopped by failure (an exception: out of memory, a
// size no container holds, a thread the system would not start, anything else); answers 1.
int ReportFailure(std::exception_ptr failure, std::ostream& err);

// Answers run's exit code; an exception it raises ends in ReportFailure. NOTE: a template, so
// that guarding a run needs no allocation that could itself fail outside the guard.
template <class Run>
int RunGuarded(Run&& run, std::ostream& err) {
  try {
    return run();
  } catch (...) {
    return ReportFailure(std::current_exception(), err);
  }
}

}  // namespace kstprint
