// Stand-in of the setup script's calls into setupaid: loads the library by name, calls one export
// (by name or by ordinal) as the script does, and prints the result, so a person can try each
// dialog from a terminal.
//
//   setupcall [--medium FOLDER] EXPORT [INITIAL]
//   setupcall --help
//
// EXPORT: a name (ScriptLicense, ScriptWarning, ScriptExitSetup, ScriptLaunchBonusDialog,
// ScriptInstallSetup, ScriptLaunchConfigWizard) or "#N" for an ordinal. --medium makes FOLDER the
// current folder first: the bonus dialog reads FOLDER\enu\win98\thrdparty.ini.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <windows.h>

namespace {

using ScriptExport = int (*)(HWND, int*, LPARAM);

// The usage, to standard output when it was asked for (--help, exit 0), else to standard error
// (exit 2).
int Usage(bool asked) {
  std::fprintf(asked ? stdout : stderr,
               "usage: setupcall [--medium FOLDER] EXPORT [INITIAL]\n"
               "  EXPORT: ScriptLicense, ScriptWarning, ScriptExitSetup, ScriptLaunchBonusDialog,\n"
               "          ScriptInstallSetup, ScriptLaunchConfigWizard, or #N (an ordinal)\n"
               "  INITIAL: the initialisation value passed on to the dialog (default 0)\n"
               "  --medium FOLDER: FOLDER becomes the current folder first (the bonus dialog reads\n"
               "          FOLDER\\enu\\win98\\thrdparty.ini)\n"
               "  Prints what the export returned and the result it stored.\n");
  return asked ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--help" || argument == "-h" || argument == "/?") return Usage(true);
  }
  int next = 1;
  if (next + 1 < argc && std::string(argv[next]) == "--medium") {
    if (!SetCurrentDirectoryA(argv[next + 1])) {
      std::fprintf(stderr, "setupcall: no folder %s (error %lu)\n", argv[next + 1], GetLastError());
      return 1;
    }
    next += 2;
  }
  if (next >= argc || next + 2 < argc) return Usage(false);
  // An option that is no export: a name of an export never starts with "-".
  if (argv[next][0] == '-') return Usage(false);
  const std::string name = argv[next];
  const LPARAM initial = next + 1 < argc ? std::atol(argv[next + 1]) : 0;

  HMODULE library = LoadLibraryA("setupaid.dll");
  if (!library) {
    std::fprintf(stderr, "setupcall: setupaid.dll cannot be loaded (error %lu)\n", GetLastError());
    return 1;
  }
  const LPCSTR asked =
      name.size() > 1 && name[0] == '#' ? MAKEINTRESOURCEA(std::atoi(name.c_str() + 1)) : name.c_str();
  FARPROC found = GetProcAddress(library, asked);
  if (!found) {
    std::fprintf(stderr, "setupcall: setupaid.dll has no export %s\n", name.c_str());
    FreeLibrary(library);
    return 1;
  }
  int result = -12345;  // stays when the export does not write it
  const int returned =
      reinterpret_cast<ScriptExport>(reinterpret_cast<void*>(found))(nullptr, &result, initial);
  std::printf("%s returned %d, result %d\n", name.c_str(), returned, result);
  FreeLibrary(library);
  return 0;
}
