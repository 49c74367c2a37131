// Internal parts of the process family: the C run-time's command-line rules, the search for a
// program, and how a parent tells its child the command line and start-up information.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "kstwin/errors.h"
#include "kstwin/types.h"

namespace kst {

// Environment variables that carry a start from CreateProcessA to the child's GetCommandLineA and
// GetStartupInfoA. KST_COMMAND_LINE_PID is the starting process's id: the child takes the values
// only from its own parent (or, when the parent has already gone, when its arguments are the
// split command line), and removes them at load, so a process it starts otherwise never sees them.
inline constexpr const char* kCommandLineVariable = "KST_COMMAND_LINE";
inline constexpr const char* kCommandLinePidVariable = "KST_COMMAND_LINE_PID";
inline constexpr const char* kStartupInfoVariable = "KST_STARTUP_INFO";

// Splits a command line into arguments as the C run-time of the system's programs does: the
// program name ends at the first blank or tab outside quotes (quotes only toggle); then arguments
// are separated by blanks and tabs, quotes group, 2n backslashes before a quote give n and the
// quote toggles, 2n+1 give n and a literal quote, other backslashes are literal, and (the
// Visual C++ 6 rule) "" inside quotes gives a literal quote and ends the quoted part.
std::vector<std::string> SplitWindowsCommandLine(std::string_view command_line);

// Quotes one argument so that SplitWindowsCommandLine gives it back unchanged.
std::string QuoteWindowsArgument(std::string_view argument);

// The program a command line starts, as CreateProcessA finds it.
struct FoundProgram {
  std::string host_path;        // the file to run; empty when not found
  DWORD error = ERROR_SUCCESS;  // ERROR_FILE_NOT_FOUND or ERROR_PATH_NOT_FOUND when not found
};

// Finds the program of a start: application_name when not NULL (taken as it is, relative to the
// current directory), else the command line's first token by Windows' search order.
FoundProgram FindProgram(const char* application_name, std::string_view command_line);

}  // namespace kst
