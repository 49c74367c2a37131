// What a process learns of how it was started: GetCommandLineA and GetStartupInfoA, and the C
// run-time's rules for splitting and quoting command lines.
#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "host/exception_guard.h"
#include "kstwin/process.h"
#include "library/program_path.h"
#include "machine/paths.h"
#include "person/person.h"
#include "process/process_internal.h"

namespace kst {

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

// The arguments the host gave this process (from /proc/self/cmdline, so no main() is needed).
std::vector<std::string> HostArguments() {
  std::vector<std::string> arguments;
  const int fd = open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return arguments;
  std::string text;
  char buffer[4096];
  ssize_t length;
  while ((length = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(length));
  close(fd);
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\0', start);
    arguments.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return arguments;
}

// How this process was started, taken from its parent's variables when the library is loaded,
// before main() runs and before the program can start others.
struct StartFromParent {
  bool given = false;
  std::string command_line;
  DWORD numbers[9] = {};  // flags, show, x, y, x size, y size, x chars, y chars, fill attribute

  // Runs while the library is loaded, where an exception would end the program: without memory
  // for the parent's values, the start counts as one from the host.
  StartFromParent() noexcept {
    try {
      TakeFromParent();
    } catch (...) {
      given = false;
      command_line.clear();
    }
    // Whatever they were, they are not for the processes this one starts in other ways.
    unsetenv(kCommandLineVariable);
    unsetenv(kCommandLinePidVariable);
    unsetenv(kStartupInfoVariable);
  }

  void TakeFromParent() {
    const char* line = std::getenv(kCommandLineVariable);
    const char* parent = std::getenv(kCommandLinePidVariable);
    const char* startup = std::getenv(kStartupInfoVariable);
    if (line && parent) {
      const bool from_parent = std::strtol(parent, nullptr, 10) == static_cast<long>(getppid());
      // A parent that ended at once (a launcher that starts a program and quits) leaves the child
      // to the host's reaper; the arguments still show whose command line it is.
      if (from_parent || HostArguments() == SplitWindowsCommandLine(line)) {
        given = true;
        command_line = line;
        if (startup) {
          const char* cursor = startup;
          for (DWORD& number : numbers) {
            char* end = nullptr;
            number = static_cast<DWORD>(std::strtoul(cursor, &end, 10));
            if (*end != ';') break;
            cursor = end + 1;
          }
        }
      }
    }
  }
};

StartFromParent& Start() {
  static StartFromParent start;
  return start;
}

// Taken at load, while the variables are surely still there.
[[maybe_unused]] const StartFromParent& g_start_at_load = Start();

// The command line of a program started from the host: its Windows path and its arguments, which
// the host gives in the terminal's encoding, in the machine's code page (as the person reads typed
// text: a character the code page lacks becomes '?').
std::string CommandLineFromHost() {
  std::vector<std::string> arguments = HostArguments();
  const std::string host_program = ProgramHostPath();
  std::string program = !host_program.empty()
                            ? ToWindowsPath(host_program)
                            : (arguments.empty() ? std::string() : person::FromTerminal(arguments.front()));
  std::string line = program.find_first_of(" \t") != std::string::npos ? "\"" + program + "\"" : program;
  for (size_t i = 1; i < arguments.size(); ++i)
    line += " " + QuoteWindowsArgument(person::FromTerminal(arguments[i]));
  return line;
}

}  // namespace

// See process_internal.h.
std::vector<std::string> SplitWindowsCommandLine(std::string_view command_line) {
  std::vector<std::string> arguments;
  size_t p = 0;
  const size_t n = command_line.size();
  auto at = [&](size_t i) { return i < n ? command_line[i] : '\0'; };

  // The program name: quotes toggle and are dropped, backslashes are plain.
  std::string program;
  bool in_quotes = false;
  while (p < n && (in_quotes || !IsBlank(command_line[p]))) {
    if (command_line[p] == '"') {
      in_quotes = !in_quotes;
    } else {
      program += command_line[p];
    }
    ++p;
  }
  arguments.push_back(program);

  for (;;) {
    while (p < n && IsBlank(command_line[p])) ++p;
    if (p >= n) break;
    std::string argument;
    in_quotes = false;
    for (;;) {
      bool copy = true;
      size_t backslashes = 0;
      while (at(p) == '\\') {
        ++p;
        ++backslashes;
      }
      if (at(p) == '"') {
        if (backslashes % 2 == 0) {
          if (in_quotes && at(p + 1) == '"') {
            ++p;  // Visual C++ 6: "" inside quotes is a literal quote, and the quoted part ends
          } else {
            copy = false;
          }
          in_quotes = !in_quotes;
        }
        backslashes /= 2;
      }
      argument.append(backslashes, '\\');
      if (p >= n || (!in_quotes && IsBlank(command_line[p]))) break;
      if (copy) argument += command_line[p];
      ++p;
    }
    arguments.push_back(argument);
  }
  return arguments;
}

// See process_internal.h.
std::string QuoteWindowsArgument(std::string_view argument) {
  if (!argument.empty() && argument.find_first_of(" \t\"") == std::string_view::npos)
    return std::string(argument);
  std::string quoted = "\"";
  size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      quoted.append(backslashes * 2 + 1, '\\');
    } else {
      quoted.append(backslashes, '\\');
    }
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, '\\');  // before the closing quote, backslashes are doubled
  return quoted + "\"";
}

}  // namespace kst

extern "C" {

KSTWIN_API LPSTR WINAPI GetCommandLineA(void) {
  static std::once_flag once;
  static std::string* line = nullptr;
  // NOTE: Windows cannot fail here; when the line cannot be made, the answer is an empty line
  // (and the next call tries again).
  static char empty_line[1] = "";
  return kst::host::GuardedCall(static_cast<LPSTR>(empty_line), [] {
    std::call_once(once, [] {
      const kst::StartFromParent& start = kst::Start();
      line = new std::string(start.given ? start.command_line : kst::CommandLineFromHost());
    });
    return line->data();
  });
}

KSTWIN_API VOID WINAPI GetStartupInfoA(LPSTARTUPINFOA startup_information) {
  kst::host::GuardedVoidCall([&] {
    if (startup_information == nullptr) return;
    const kst::StartFromParent& start = kst::Start();
    STARTUPINFOA info{};
    info.cb = sizeof(STARTUPINFOA);
    if (start.given) {
      const DWORD* n = start.numbers;
      info.dwFlags = n[0] & ~static_cast<DWORD>(STARTF_USESTDHANDLES);  // handles do not cross processes here
      info.wShowWindow = static_cast<WORD>(n[1]);
      info.dwX = n[2];
      info.dwY = n[3];
      info.dwXSize = n[4];
      info.dwYSize = n[5];
      info.dwXCountChars = n[6];
      info.dwYCountChars = n[7];
      info.dwFillAttribute = n[8];
    }
    *startup_information = info;
  });
}

}  // extern "C"
