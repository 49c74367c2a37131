// The program's own file, for the areas that look for files beside it (the library and program
// searches, the command line).
#pragma once

#include <string>

namespace kst {

// Host path of the program's file, as it was when the program started; empty when unknown.
std::string ProgramHostPath();

}  // namespace kst
