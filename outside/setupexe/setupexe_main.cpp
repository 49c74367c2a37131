// Setup.exe (stand-in): the printer driver's setup program. It journals its whole command line
// (kind "setup-start") and ends with 0; what the real one installs is outside this set.
#include <cstdio>
#include <string>

#include <windows.h>

#include "machine/journal.h"

extern "C" int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR arguments, int show) {
  // A person at the terminal asks what it is; the monitor never passes these.
  if (const std::string asked = arguments ? arguments : ""; asked == "--help" || asked == "-h") {
    std::fputs(
        "usage: setupexe [ARGUMENTS]\n"
        "Stand-in of the printer driver's Setup.exe: journals its whole command line (kind\n"
        "\"setup-start\") in the machine KST_MACHINE names and ends with 0.\n",
        stdout);
    std::fflush(stdout);  // the start-up ends the process with ExitProcess, which flushes nothing
    return 0;
  }
  kst::Journal("setup-start", "\"command_line\":" + kst::JsonString(GetCommandLineA()) + ",\"arguments\":" +
                                  kst::JsonString(arguments) + ",\"show\":" + std::to_string(show));
  return 0;
}
