// The commands of the machine tool, callable from its tests.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace kst::tool {

// Runs one command line of the tool (arguments without the program name); writes what a person
// reads to out and errors to err. Returns the exit status.
int Run(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

}  // namespace kst::tool
