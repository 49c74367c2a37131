// Second process for the process tests. It writes what it learned of its start to the file that
// KST_TEST_REPORT names (one "key=value" line each, written whole by a rename), then acts on its
// arguments:
//   exit=N            end with exit code N (else 0)
//   wait              wait until ended by the parent
//   spawn-raw         start this program again with plain posix_spawn (not CreateProcessA), with
//                     the arguments "report=.grandchild" and two in UTF-8, "LPT\u00e4" and
//                     "\u65e5" (a character Windows-1252 lacks), and wait for it
//   report=SUFFIX     write the report to KST_TEST_REPORT followed by SUFFIX
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "kstwin/process.h"

extern char** environ;

namespace {

bool StartsWith(const std::string& text, const char* prefix) {
  return text.rfind(prefix, 0) == 0;
}

void WriteReport(const std::string& path, int argc, char** argv) {
  STARTUPINFOA startup;
  GetStartupInfoA(&startup);
  char folder[PATH_MAX] = "";
  if (!getcwd(folder, sizeof folder)) folder[0] = '\0';
  const std::string temporary = path + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << "command_line=" << GetCommandLineA() << "\n"
        << "cb=" << startup.cb << "\n"
        << "flags=" << startup.dwFlags << "\n"
        << "show=" << startup.wShowWindow << "\n"
        << "x=" << startup.dwX << "\n"
        << "fill=" << startup.dwFillAttribute << "\n"
        << "cwd=" << folder << "\n"
        << "variable=" << (std::getenv("KST_COMMAND_LINE") ? "present" : "absent") << "\n"
        << "argc=" << argc << "\n";
    for (int i = 0; i < argc; ++i) out << "arg" << i << "=" << argv[i] << "\n";
  }
  std::rename(temporary.c_str(), path.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const char* report = std::getenv("KST_TEST_REPORT");
  if (!report) return 2;
  std::string suffix;
  int exit_code = 0;
  bool wait = false;
  bool spawn_raw = false;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (StartsWith(argument, "exit=")) exit_code = std::atoi(argument.c_str() + 5);
    if (argument == "wait") wait = true;
    if (argument == "spawn-raw") spawn_raw = true;
    if (StartsWith(argument, "report=")) suffix = argument.substr(7);
  }
  WriteReport(report + suffix, argc, argv);
  if (spawn_raw) {
    char program[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", program, sizeof program - 1);
    if (length <= 0) return 3;
    program[length] = '\0';
    char first[] = "kstwin_child_process";
    char second[] = "report=.grandchild";
    char third[] = "LPT\xC3\xA4";
    char fourth[] = "\xE6\x97\xA5";
    char* arguments[] = {first, second, third, fourth, nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, program, nullptr, nullptr, arguments, environ) != 0) return 4;
    int status = 0;
    waitpid(pid, &status, 0);
  }
  if (wait) {
    for (int i = 0; i < 60000 / 5; ++i) usleep(5000);
    return 5;  // not ended by the parent within a minute
  }
  return exit_code;
}
