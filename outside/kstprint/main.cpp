// kstprint: the printer driver's stand-in. kstprint --help says how to use it.
#include <iostream>

#include "print.h"

int main(int argc, char** argv) {
  return kstprint::RunGuarded(
      [&] {
        return kstprint::RunPrint(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
      },
      std::cerr);
}
