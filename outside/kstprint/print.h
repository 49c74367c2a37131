// kstprint's whole run: read the pictures, print them as one job, write planes, previews and the
// summary. Returns the program's exit code (0 printed, 1 an engine or file failure, 2 a usage error).
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace kstprint {

// Every exception of the run ends in one message on err and exit code 1 (RunGuarded).
int RunPrint(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// Answers run's exit code; an exception it raises (out of memory, a size no container holds, a
// thread the system would not start, anything else) is told on err in one line, and answers 1.
int RunGuarded(const std::function<int()>& run, std::ostream& err);

}  // namespace kstprint
