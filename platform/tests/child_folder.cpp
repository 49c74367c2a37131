// Second process for the tests of a program that changes its current folder. The test starts it
// by a relative path from its own folder.
//
//   kstwin_child_folder FOLDER   make FOLDER the current folder, then load TESTMOD1.DLL, which lies
//                                beside this program only; exit 0 when it loaded and the program
//                                still names its own file, 3 when the library was not found,
//                                4 when GetModuleFileNameA(NULL) names another file
#include <unistd.h>

#include <climits>
#include <string>

#include "kstwin/library.h"
#include "machine/paths.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  char started[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", started, sizeof started - 1);
  if (length <= 0) return 5;
  const std::string program(started, static_cast<size_t>(length));
  if (chdir(argv[1]) != 0) return 6;
  if (!LoadLibraryA("TESTMOD1.DLL")) return 3;
  char name[MAX_PATH * 2];
  const DWORD got = GetModuleFileNameA(nullptr, name, sizeof name);
  return std::string(name, got) == kst::ToWindowsPath(program) ? 0 : 4;
}
