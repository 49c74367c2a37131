// kstmachine: creates and inspects machines, the folders that hold one simulated Windows computer.
#include <iostream>

#include "commands.h"

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  return kst::tool::Run(arguments, std::cout, std::cerr);
}
