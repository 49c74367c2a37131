// Processes: command-line rules, finding and starting programs, what the started program learns
// of its start, waits, exit codes, TerminateProcess, WinExec, and no zombie left behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "kstwin/kernel.h"
#include "kstwin/process.h"
#include "machine/journal.h"
#include "machine/paths.h"
#include "process/process_internal.h"
#include "test_machine.h"

namespace {

namespace fs = std::filesystem;

// Set with SetLastError before a call so a test can tell whether the call wrote the last error.
// Case 6 of CallsOnHandlesThatAreNotProcessesFail expects it to survive a call that succeeds.
constexpr DWORD kSentinel = 0xdeadbeef;  // the last error before each call
// Milliseconds. It bounds Finish's wait and the wait after TerminateProcess, and AwaitJournal's
// polling (12000 rounds of 5 ms) gives the same limit.
constexpr DWORD kChildWait = 60000;      // a child that takes longer is broken

// --- Command-line rules ------------------------------------------------------------------------

TEST(CommandLineRules, SplitLikeTheCRunTime) {
  // Each case pairs a raw command line with the exact vector SplitWindowsCommandLine must return;
  // number and source only label a failure.
  struct Case {
    int number;
    const char* line;
    std::vector<std::string> arguments;
    const char* source;
  };
  const char* documented = "Parsing C Command-Line Arguments (Microsoft C documentation), its table";
  const Case cases[] = {
      {1, "p \"a b c\" d e", {"p", "a b c", "d", "e"}, documented},
      {2, "p \"ab\\\"c\" \"\\\\\" d", {"p", "ab\"c", "\\", "d"}, documented},
      {3, "p a\\\\\\b d\"e f\"g h", {"p", "a\\\\\\b", "de fg", "h"}, documented},
      {4, "p a\\\\\\\"b c d", {"p", "a\\\"b", "c", "d"}, documented},
      {5, "p a\\\\\\\\\"b c\" d e", {"p", "a\\\\b c", "d", "e"}, documented},
      {6,
       "p \"a\"\"b\" c",
       {"p", "a\"b c"},
       "Visual C++ 6 run-time: \"\" inside quotes gives a quote and ends the quoted part (hardtoc.com, "
       "2010)"},
      {7,
       "\"C:\\Program Files\\A\\b.exe\" x",
       {"C:\\Program Files\\A\\b.exe", "x"},
       "the program name: quotes group it, backslashes are plain"},
      {8, "\"C:\\a b\"\\c.exe x", {"C:\\a b\\c.exe", "x"}, "the program name: quotes only toggle"},
      {9,
       "C:\\Program Files\\A\\b.exe x",
       {"C:\\Program", "Files\\A\\b.exe", "x"},
       "an unquoted program name ends at the first blank"},
      {10, "p\ta \t b  ", {"p", "a", "b"}, "blanks and tabs separate; trailing blanks give nothing"},
      {11, "p \"\" x", {"p", "", "x"}, "an empty quoted argument"},
      {12, "p a\"b", {"p", "ab"}, "an unclosed quote runs to the end"},
      {13, "", {""}, "an empty command line: an empty program name"},
      {14, "\"C:\\dir\\\" x", {"C:\\dir\\", "x"}, "the program name: a backslash before its quote is plain"},
  };
  // EXPECT_EQ rather than ASSERT, so every mismatching case is reported in one run.
  for (const Case& c : cases) {
    EXPECT_EQ(kst::SplitWindowsCommandLine(c.line), c.arguments)
        << "case " << c.number << " (" << c.source << "): " << c.line;
  }
}

// Round trip: each argument is quoted, put after a program name and split again, and must come
// back unchanged. This covers empty strings, tabs, embedded quotes and trailing backslashes that
// would otherwise run into the closing quote.
TEST(CommandLineRules, QuotedArgumentsSplitBackUnchanged) {
  const std::vector<std::string> arguments = {
      "plain", "with space", "quote\"inside", "trailing\\", "trail space\\ ", "\\\\server\\share\\",
      "",      "a\\\\\"b",   "tab\there",     "\"\""};
  // Counts from 1 so failure messages match the list order.
  int number = 0;
  for (const std::string& argument : arguments) {
    ++number;
    const std::string line = "program " + kst::QuoteWindowsArgument(argument);
    const std::vector<std::string> expected = {"program", argument};
    EXPECT_EQ(kst::SplitWindowsCommandLine(line), expected) << "case " << number << ": quoted as " << line;
  }
}

// --- Starting programs -------------------------------------------------------------------------

// What kstwin_child_process reported of its start.
std::map<std::string, std::string> ReadReport(const std::string& path) {
  // Parses key=value lines, splitting at the first '=' so values may hold '='. Lines without '='
  // are skipped, and a repeated key keeps its last value. A missing file gives an empty map, and
  // the tests' report[key] then yields "" and fails as a plain mismatch.
  std::map<std::string, std::string> report;
  std::ifstream in(path, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    const size_t equals = line.find('=');
    if (equals != std::string::npos) report[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return report;
}

// The state letter sits two characters after the last ')' of /proc/<pid>/stat. rfind is used
// because the name in parentheses may itself hold ')' or blanks; for "12 (child proc) Z 1 ...",
// the letter after ") " is Z. An unreadable or vanished file gives empty text, counted as gone
// with zombie false.
bool IsZombieOrGone(pid_t pid, bool& zombie) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t close = text.rfind(')');
  zombie = close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
  return text.empty() || zombie;
}

// The ids of this process's children that have ended but were not reaped.
std::vector<pid_t> ZombieChildren() {
  // Only numeric /proc entries are processes. After the state letter comes the parent id, so an
  // entry counts only if it is in state Z and its parent is this test process. Entries that vanish
  // mid-scan give empty text and are skipped by the ')' check.
  std::vector<pid_t> zombies;
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos || close + 2 >= text.size()) continue;
    std::istringstream fields(text.substr(close + 2));
    char state = 0;
    long parent = 0;
    fields >> state >> parent;
    if (state == 'Z' && parent == getpid()) zombies.push_back(static_cast<pid_t>(std::stol(name)));
  }
  return zombies;
}

// Each test gets its own FreshMachine. SetUp fills its C: drive with links to the helper program
// and with files that must be refused, and report_ is the file whose key=value lines the tests
// read back with ReadReport.
class ProcessTest : public ::testing::Test {
protected:
  kst::test::FreshMachine machine_;
  std::string report_;

  void SetUp() override {
    report_ = machine_.Root() + "/report.txt";
    // Overwrites any earlier value, so each test uses its own machine's report path; TearDown
    // removes it again.
    setenv("KST_TEST_REPORT", report_.c_str(), 1);
    // The helper program under Windows names in the machine, as an installed program would be.
    const std::string helper = kst::test::ProgramFolder() + "/kstwin_child_process";
    fs::create_directories(machine_.Host("C:\\Program Files") + "/Kst Test");
    // The blanks in "Program Files" and "child proc.exe" exercise quoting and the blank-by-blank
    // search. The upper-case KSTCHILD.EXE is reached by the lower-case name "kstchild", and
    // plainchild has no extension at all.
    fs::create_symlink(helper, machine_.Host("C:\\Program Files\\Kst Test") + "/child proc.exe");
    fs::create_symlink(helper, machine_.Host("C:\\WINDOWS\\SYSTEM") + "/KSTCHILD.EXE");
    fs::create_symlink(helper, machine_.Host("C:\\WINDOWS") + "/plainchild");
    const std::string windows = machine_.Host("C:\\WINDOWS");
    // Files that are not programs of this machine, all marked as runnable by the host.
    const std::string elf64_header(
        "\x7f"
        "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x02\0\x3e\0\x01\0\0\0",
        24);
    // Four files that starting must refuse by their content: plain text, a binary with a foreign
    // header, a header of another word size, and an empty file.
    const std::pair<const char*, std::string> not_programs[] = {
        {"notaprog.exe", "not a program\n"},
        {"document.exe",
         std::string("MZ\x90\0\x03\0\0\0\x04\0\0\0\xff\xff\0\0", 16) + std::string(240, '\x01')},
        {"wide.exe", elf64_header + std::string(200, '\0')},
        {"empty.exe", ""},
    };
    for (const auto& [name, content] : not_programs) {
      kst::test::FreshMachine::WriteHostFile(windows + "/" + name, content);
      // Given execute rights so the refusal comes from the content, not from the missing right
      // that case 14 tests.
      chmod((windows + "/" + name).c_str(), 0755);
    }
    // A program of this machine that the host may not run, and a link to a program that is gone.
    fs::copy_file(helper, windows + "/noexec.exe");
    // Without execute rights the host cannot run this copy, which case 14 expects as
    // ERROR_ACCESS_DENIED.
    chmod((windows + "/noexec.exe").c_str(), 0644);
    // Nothing is ever created under Root()/gone, so the link dangles for case 13.
    fs::create_symlink(machine_.Root() + "/gone/child.exe", windows + "/dangling.exe");
  }
  void TearDown() override { unsetenv("KST_TEST_REPORT"); }

  // Starts a program; the handles are closed by Finish.
  BOOL Start(const char* application, std::string command_line, PROCESS_INFORMATION& started,
             const STARTUPINFOA* startup = nullptr, const char* folder = nullptr, DWORD flags = 0) {
    // Callers that pass no STARTUPINFOA get a zeroed one with only cb set. The chosen one is
    // copied so CreateProcessA gets a writable structure.
    STARTUPINFOA plain{};
    plain.cb = sizeof plain;
    STARTUPINFOA given = startup ? *startup : plain;
    started = PROCESS_INFORMATION{};
    // command_line is a by-value copy, so data() gives a writable buffer without touching the
    // caller's string. An empty string becomes NULL, which the failure test's case 5 relies on.
    return CreateProcessA(application, command_line.empty() ? nullptr : command_line.data(), nullptr, nullptr,
                          FALSE, flags, nullptr, folder, &given, &started);
  }

  // Waits for the end and answers the exit code; checks that the child was reaped.
  static DWORD Finish(const PROCESS_INFORMATION& started) {
    // Waits first so the exit code is final. It then checks that a signalled handle means the
    // child is already reaped, with no zombie in /proc. Handles are closed last, so Finish must
    // run exactly once per successful start.
    EXPECT_EQ(WaitForSingleObject(started.hProcess, kChildWait), static_cast<DWORD>(WAIT_OBJECT_0));
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(started.hProcess, &code));
    bool zombie = false;
    EXPECT_TRUE(IsZombieOrGone(static_cast<pid_t>(started.dwProcessId), zombie));
    EXPECT_FALSE(zombie) << "the child was reaped before its handle was signalled";
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    return code;
  }

  std::string Journal() const { return machine_.Journal(); }

  // Waits until the journal holds count lines of kind, so no waiter thread is still writing
  // to this machine when the test ends.
  bool AwaitJournal(const std::string& kind, size_t count) const {
    // 60000 / 5 rounds of 5 ms each, about a minute, matching kChildWait.
    for (int i = 0; i < 60000 / 5; ++i) {
      if (machine_.JournalLines(kind).size() >= count) return true;
      usleep(5000);
    }
    return false;
  }
};

// The line keeps two blanks after the program name. GetCommandLineA in the child must report it
// byte for byte (case 1), while the C run-time split drops the extra blank, leaving the five
// arguments that case 8 counts.
TEST_F(ProcessTest, TheChildGetsItsExactCommandLineArgumentsAndStartupInformation) {
  const std::string line =
      "\"C:\\Program Files\\Kst Test\\child proc.exe\"  exit=7 \"arg with spaces\" quote\\\"inside "
      "\"tab\tx\"";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW | STARTF_USEPOSITION;
  startup.wShowWindow = SW_SHOWMINIMIZED;
  startup.dwX = 17;
  PROCESS_INFORMATION started;
  // C:\WINDOWS must become the child's working folder, which case 6 compares with its host path.
  ASSERT_TRUE(Start(nullptr, line, started, &startup, "C:\\WINDOWS")) << GetLastError();
  EXPECT_NE(started.hProcess, nullptr);
  EXPECT_NE(started.hThread, nullptr);
  EXPECT_NE(started.dwProcessId, 0u);
  EXPECT_NE(started.dwThreadId, 0u);
  // Kept for the journal check, which runs after Finish has closed the handles.
  const pid_t pid = static_cast<pid_t>(started.dwProcessId);
  // Finish comes before ReadReport, so the child has ended and its report is complete.
  EXPECT_EQ(Finish(started), 7u) << "GetExitCodeProcess: the code the program ended with";

  std::map<std::string, std::string> report = ReadReport(report_);
  const std::vector<std::string> arguments = {"C:\\Program Files\\Kst Test\\child proc.exe", "exit=7",
                                              "arg with spaces", "quote\"inside", "tab\tx"};
  struct Expected {
    int number;
    const char* key;
    std::string value;
    const char* source;
  };
  const Expected expected[] = {
      {1, "command_line", line, "GetCommandLineA: the command line exactly as CreateProcessA got it"},
      {2, "cb", "68", "GetStartupInfoA: sizeof(STARTUPINFOA)"},
      {3, "flags", std::to_string(STARTF_USESHOWWINDOW | STARTF_USEPOSITION),
       "the parent's STARTUPINFOA.dwFlags"},
      {4, "show", std::to_string(SW_SHOWMINIMIZED), "the parent's STARTUPINFOA.wShowWindow"},
      {5, "x", "17", "the parent's STARTUPINFOA.dwX"},
      {6, "cwd", machine_.Host("C:\\WINDOWS"), "CreateProcess: lpCurrentDirectory"},
      {7, "variable", "absent", "the start's variables are not passed on to the program's own children"},
      {8, "argc", std::to_string(arguments.size()), "the C run-time's split of the command line"},
  };
  // A key the child never wrote is read as "" by operator[], so it fails as a mismatch instead of
  // an exception.
  for (const Expected& e : expected) {
    EXPECT_EQ(report[e.key], e.value) << "case " << e.number << " (" << e.source << ")";
  }
  for (size_t i = 0; i < arguments.size(); ++i) {
    EXPECT_EQ(report["arg" + std::to_string(i)], arguments[i]) << "argument " << i;
  }
  const std::string journal = Journal();
  // Matches the journal's JSON text with the fields in this order: kind, then command_line escaped
  // by kst::JsonString. The end line also needs child_pid and exit_code to follow.
  EXPECT_NE(journal.find("\"kind\":\"process-start\",\"command_line\":" + kst::JsonString(line)),
            std::string::npos)
      << journal;
  EXPECT_NE(journal.find("\"kind\":\"process-end\",\"command_line\":" + kst::JsonString(line) +
                         ",\"child_pid\":" + std::to_string(pid) + ",\"exit_code\":7"),
            std::string::npos)
      << journal;
}

TEST_F(ProcessTest, ProgramsAreFoundAsWindowsFindsThem) {
  struct Case {
    int number;
    const char* application;
    const char* command_line;
    DWORD exit_code;
    const char* first_argument;
    const char* source;
  };
  const Case cases[] = {
      {1, nullptr, "kstchild exit=3", 3, "kstchild",
       "CreateProcess: a name without a folder is searched (the system folder); .exe is added; case is "
       "ignored"},
      {2, nullptr, "plainchild exit=5", 5, "plainchild",
       "this layer: a name without an extension is also tried as it is (host programs have none)"},
      {3, nullptr, "C:\\Program Files\\Kst Test\\child proc.exe exit=4", 4, "C:\\Program",
       "CreateProcess: an unquoted name with blanks is tried at each blank in turn"},
      {4, "C:\\Program Files\\Kst Test\\child proc.exe", "whatever exit=6", 6, "whatever",
       "CreateProcess: lpApplicationName names the program; the command line is the program's as given"},
      {5, nullptr, "\"C:\\PROGRAM FILES\\KST TEST\\CHILD PROC\" exit=8", 8,
       "C:\\PROGRAM FILES\\KST TEST\\CHILD PROC",
       "CreateProcess: .exe is added to a name with a folder too; names are matched without regard to case"},
  };
  for (const Case& c : cases) {
    // Removes the previous case's report so a stale file cannot satisfy this case's checks.
    unlink(report_.c_str());
    PROCESS_INFORMATION started;
    // Lets the failure message show whether a failed start wrote any last error.
    SetLastError(kSentinel);
    ASSERT_TRUE(Start(c.application, c.command_line, started))
        << "case " << c.number << " (" << c.source << "): last error " << GetLastError();
    EXPECT_EQ(Finish(started), c.exit_code) << "case " << c.number << " (" << c.source << ")";
    std::map<std::string, std::string> report = ReadReport(report_);
    EXPECT_EQ(report["command_line"], c.command_line) << "case " << c.number << " (" << c.source << ")";
    EXPECT_EQ(report["arg0"], c.first_argument) << "case " << c.number << " (" << c.source << ")";
  }
}

TEST_F(ProcessTest, StartsThatCannotBeMadeFailWithWindowsErrors) {
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  struct Case {
    int number;
    const char* application;
    // Start turns an empty string into a NULL command line.
    const char* command_line;  // "" for NULL
    const char* folder;
    DWORD flags;
    DWORD last_error;
    const char* source;
  };
  const Case cases[] = {
      {1, nullptr, "kst-no-such-program /x", nullptr, 0, ERROR_FILE_NOT_FOUND,
       "CreateProcess: no program of the name in the search folders"},
      {2, nullptr, "\"C:\\Program Files\\Kst Test\\missing.exe\"", nullptr, 0, ERROR_FILE_NOT_FOUND,
       "CreateProcess: the folder exists, the file does not"},
      {3, nullptr, "C:\\NoSuchFolder\\x.exe", nullptr, 0, ERROR_PATH_NOT_FOUND,
       "CreateProcess: the program's folder does not exist"},
      {4, "C:\\WINDOWS\\SYSTEM\\kstchild", "kstchild", nullptr, 0, ERROR_FILE_NOT_FOUND,
       "CreateProcess: lpApplicationName gets no extension added"},
      {5, nullptr, "", nullptr, 0, ERROR_INVALID_PARAMETER,
       "CreateProcess: neither a name nor a command line"},
      {6, nullptr, "kstchild", "C:\\NoSuchFolder", 0, ERROR_DIRECTORY,
       "CreateProcess: lpCurrentDirectory is not a folder"},
      {7, nullptr, "kstchild", nullptr, CREATE_SUSPENDED, ERROR_NOT_SUPPORTED,
       "this layer: a suspended start is not supported"},
      {8, nullptr, "notaprog.exe", nullptr, 0, ERROR_BAD_EXE_FORMAT,
       "CreateProcess: the file is not a program, ERROR_BAD_EXE_FORMAT"},
      {9, "plainchild", "plainchild", nullptr, 0, ERROR_FILE_NOT_FOUND,
       "CreateProcess: lpApplicationName is completed from the current directory, not searched"},
      {10, nullptr, "document.exe", nullptr, 0, ERROR_BAD_EXE_FORMAT,
       "CreateProcess: a binary file that is no program of this machine (an image of another system)"},
      {11, nullptr, "wide.exe /x", nullptr, 0, ERROR_BAD_EXE_FORMAT,
       "CreateProcess: a program of another word size, ERROR_BAD_EXE_FORMAT (%1 is not a valid Win32 "
       "application)"},
      {12, "C:\\WINDOWS\\empty.exe", "empty", nullptr, 0, ERROR_BAD_EXE_FORMAT,
       "CreateProcess: an empty file is not a program"},
      {13, nullptr, "dangling.exe", nullptr, 0, ERROR_FILE_NOT_FOUND,
       "CreateProcess: the name leads to no file, ERROR_FILE_NOT_FOUND"},
      {14, nullptr, "C:\\WINDOWS\\noexec.exe", nullptr, 0, ERROR_ACCESS_DENIED,
       "CreateProcess: the program may not be run (no execute right), ERROR_ACCESS_DENIED; known only "
       "once the start was tried"},
  };
  // Every case must fail with its exact last error. Finish runs only if a start wrongly succeeded,
  // so that child is still reaped and its handles closed.
  for (const Case& c : cases) {
    PROCESS_INFORMATION started;
    SetLastError(kSentinel);
    const BOOL result = Start(c.application, c.command_line, started, &startup, c.folder, c.flags);
    const DWORD error = GetLastError();
    EXPECT_FALSE(result) << "case " << c.number << " (" << c.source << ")";
    EXPECT_EQ(error, c.last_error) << "case " << c.number << " (" << c.source << "): last error " << error;
    if (result) Finish(started);
  }
  // A NULL PROCESS_INFORMATION pointer is checked apart from the table, because Start always
  // passes one.
  SetLastError(kSentinel);
  std::string line = "kstchild";
  EXPECT_FALSE(
      CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER))
      << "this layer: no PROCESS_INFORMATION is an error (Windows faults)";
  // No process-start line at all, so none of the failing cases, including case 14, was journaled
  // as started.
  EXPECT_EQ(Journal().find("process-start"), std::string::npos) << "nothing was started";
  // Case 14's failure is known only after a start was tried, so this makes sure it left no
  // unreaped process behind.
  EXPECT_TRUE(ZombieChildren().empty()) << "a start that failed in the child leaves no zombie";
}

// Started with "wait" so the child is still running while the first checks are made.
TEST_F(ProcessTest, ARunningProcessCanBeWaitedForAndTerminated) {
  PROCESS_INFORMATION started;
  ASSERT_TRUE(Start(nullptr, "kstchild wait", started));
  DWORD code = 0;
  struct Case {
    int number;
    const char* call;
    DWORD got;
    DWORD expected;
    const char* source;
  };
  // Braced initialisers run in order when the array is built, so all four calls happen before
  // TerminateProcess. Case 3's comma expression stores the exit code in code and then yields it.
  const Case running[] = {
      {1, "WaitForSingleObject(process, 0)", WaitForSingleObject(started.hProcess, 0), WAIT_TIMEOUT,
       "WaitForSingleObject: a running process is not signalled"},
      {2, "WaitForSingleObject(thread, 10)", WaitForSingleObject(started.hThread, 10), WAIT_TIMEOUT,
       "WaitForSingleObject: nor is its thread"},
      {3, "GetExitCodeProcess", (GetExitCodeProcess(started.hProcess, &code), code), STILL_ACTIVE,
       "GetExitCodeProcess: STILL_ACTIVE while it runs"},
      {4, "WaitForInputIdle", WaitForInputIdle(started.hProcess, INFINITE), 0,
       "this layer: no message queues yet, so WaitForInputIdle returns 0 at once (as Windows for such a "
       "process)"},
  };
  for (const Case& c : running) {
    EXPECT_EQ(c.got, c.expected) << "case " << c.number << " (" << c.call << "; " << c.source << ")";
  }
  SetLastError(kSentinel);
  // After exit code 42 is given, the first thread's handle must be signalled too, and
  // GetExitCodeThread must report the same 42.
  EXPECT_TRUE(TerminateProcess(started.hProcess, 42));
  EXPECT_EQ(WaitForSingleObject(started.hThread, kChildWait), static_cast<DWORD>(WAIT_OBJECT_0))
      << "the first thread ends with the process";
  EXPECT_TRUE(GetExitCodeThread(started.hThread, &code));
  EXPECT_EQ(code, 42u) << "TerminateProcess: the exit code of the process and its threads";
  SetLastError(kSentinel);
  // A second termination of the ended process must fail with ERROR_ACCESS_DENIED; Finish
  // afterwards still returns 42 and checks reaping.
  EXPECT_FALSE(TerminateProcess(started.hProcess, 1));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED))
      << "TerminateProcess (learn.microsoft.com): a process that has ended, ERROR_ACCESS_DENIED";
  EXPECT_EQ(Finish(started), 42u);
}

TEST_F(ProcessTest, CallsOnHandlesThatAreNotProcessesFail) {
  // An arbitrary value that the test treats as no valid handle.
  const HANDLE bogus = reinterpret_cast<HANDLE>(0x7FF1);
  DWORD code = 0;
  struct Case {
    int number;
    const char* call;
    // Wrapped in std::function so each call runs inside the loop, after SetLastError and right
    // before GetLastError.
    std::function<DWORD()> run;
    DWORD result;
    DWORD last_error;
  };
  // Case 6 folds success and the code into one number: TRUE + STILL_ACTIVE is 1 + 259 = 260. The
  // expected error kSentinel shows that the successful call left the last error alone.
  const Case cases[] = {
      {1, "GetExitCodeProcess(bogus)", [&] { return static_cast<DWORD>(GetExitCodeProcess(bogus, &code)); },
       FALSE, ERROR_INVALID_HANDLE},
      {2, "GetExitCodeProcess(process, NULL)",
       [&] { return static_cast<DWORD>(GetExitCodeProcess(GetCurrentProcess(), nullptr)); }, FALSE,
       ERROR_INVALID_PARAMETER},
      {3, "GetExitCodeThread(bogus)", [&] { return static_cast<DWORD>(GetExitCodeThread(bogus, &code)); },
       FALSE, ERROR_INVALID_HANDLE},
      {4, "TerminateProcess(bogus)", [&] { return static_cast<DWORD>(TerminateProcess(bogus, 1)); }, FALSE,
       ERROR_INVALID_HANDLE},
      {5, "WaitForInputIdle(bogus)", [&] { return WaitForInputIdle(bogus, 0); }, WAIT_FAILED,
       ERROR_INVALID_HANDLE},
      {6, "GetExitCodeProcess(current process)",
       [&] { return static_cast<DWORD>(GetExitCodeProcess(GetCurrentProcess(), &code)) + code; },
       TRUE + STILL_ACTIVE, kSentinel},
  };
  for (const Case& c : cases) {
    SetLastError(kSentinel);
    const DWORD got = c.run();
    const DWORD error = GetLastError();
    EXPECT_EQ(got, c.result) << "case " << c.number << " (" << c.call << ")";
    EXPECT_EQ(error, c.last_error) << "case " << c.number << " (" << c.call << "): last error " << error;
  }
}

// Both handles are closed at once, so nothing here ever waits on the process. The child must still
// be reaped by the layer's own waiter.
TEST_F(ProcessTest, AChildWhoseHandlesAreClosedAtOnceIsStillReaped) {
  PROCESS_INFORMATION started;
  ASSERT_TRUE(Start(nullptr, "kstchild exit=0", started));
  const pid_t pid = static_cast<pid_t>(started.dwProcessId);
  CloseHandle(started.hThread);
  CloseHandle(started.hProcess);
  // The process-end line means the waiter has finished with this machine; only then is the pid
  // checked.
  ASSERT_TRUE(AwaitJournal("process-end", 1));
  bool zombie = true;
  EXPECT_TRUE(IsZombieOrGone(pid, zombie));
  EXPECT_FALSE(zombie) << "reaped by its waiter although nobody waited";
}

TEST_F(ProcessTest, AProcessTheChildStartsOtherwiseDoesNotGetItsCommandLine) {
  // Kept so LC_ALL can be put back at the end, because setenv changes the whole test process.
  const std::string locale = std::getenv("LC_ALL") ? std::getenv("LC_ALL") : "";
  setenv("LC_ALL", "C.UTF-8", 1);  // the terminal's encoding the host's arguments are in
  PROCESS_INFORMATION started;
  ASSERT_TRUE(Start(nullptr, "kstchild spawn-raw", started));
  EXPECT_EQ(Finish(started), 0u);
  std::map<std::string, std::string> child = ReadReport(report_);
  // The child's spawn-raw starts a grandchild outside CreateProcessA, and the grandchild's report
  // lands beside the child's with the ".grandchild" suffix.
  std::map<std::string, std::string> grandchild = ReadReport(report_ + ".grandchild");
  EXPECT_EQ(child["command_line"], "kstchild spawn-raw");
  // The expected grandchild line starts with the helper's canonical host path in Windows form,
  // since links in the path are resolved first.
  const std::string own_program =
      kst::ToWindowsPath(fs::canonical(kst::test::ProgramFolder() + "/kstwin_child_process").string());
  // The host's arguments come in the terminal's encoding (UTF-8 here) and reach the program in its
  // code page.
  EXPECT_EQ(grandchild["command_line"], own_program + " report=.grandchild LPT\xE4 ?")
      << "a program started from the host: its Windows path and its arguments";
  // Without CreateProcessA the grandchild gets no start-up flags, and it inherits no variable.
  EXPECT_EQ(grandchild["flags"], "0") << "and no start-up information";
  EXPECT_EQ(grandchild["variable"], "absent");
  if (locale.empty())
    unsetenv("LC_ALL");
  else
    setenv("LC_ALL", locale.c_str(), 1);
}

TEST_F(ProcessTest, WinExecAnswersAsWindows31Did) {
  struct Case {
    int number;
    const char* command_line;
    // 33 is only a marker here; for such a case any value above 31 passes.
    UINT result;  // 33 stands for "greater than 31"
    const char* source;
  };
  const Case cases[] = {
      {1, "kstchild exit=0", 33, "WinExec (learn.microsoft.com): greater than 31 on success"},
      {2, "kst-no-such-program", ERROR_FILE_NOT_FOUND, "WinExec: ERROR_FILE_NOT_FOUND"},
      {3, "C:\\NoSuchFolder\\x.exe", ERROR_PATH_NOT_FOUND, "WinExec: ERROR_PATH_NOT_FOUND"},
      {4, "notaprog.exe", ERROR_BAD_FORMAT, "WinExec: ERROR_BAD_FORMAT, the .exe file is invalid"},
      {5, "document.exe x", ERROR_BAD_FORMAT, "WinExec: ERROR_BAD_FORMAT, a binary that is no program"},
  };
  for (const Case& c : cases) {
    const UINT got = WinExec(c.command_line, SW_SHOWNORMAL);
    if (c.result == 33) {
      EXPECT_GT(got, 31u) << "case " << c.number << " (" << c.source << ")";
    } else {
      EXPECT_EQ(got, c.result) << "case " << c.number << " (" << c.source << ")";
    }
  }
  // Only case 1 starts a program, so a single process-end line means its report is complete before
  // it is read.
  ASSERT_TRUE(AwaitJournal("process-end", 1));
  std::map<std::string, std::string> report = ReadReport(report_);
  // WinExec's uCmdShow must reach the child as STARTF_USESHOWWINDOW with SW_SHOWNORMAL in
  // wShowWindow.
  EXPECT_EQ(report["flags"], std::to_string(STARTF_USESHOWWINDOW)) << "WinExec: uCmdShow reaches wShowWindow";
  EXPECT_EQ(report["show"], std::to_string(SW_SHOWNORMAL));
}

// Checks the test process itself, which no CreateProcessA started: the path it sees, its arguments
// and an empty STARTUPINFOA.
TEST_F(ProcessTest, AProgramStartedFromTheHostSeesItsOwnPathAndArguments) {
  const char* line = GetCommandLineA();
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line, GetCommandLineA()) << "the same buffer on every call";
  char program[4096];
  // readlink writes no terminating NUL, so the path is built from the returned length.
  const ssize_t length = readlink("/proc/self/exe", program, sizeof program - 1);
  ASSERT_GT(length, 0);
  const std::string windows_program = kst::ToWindowsPath(std::string(program, static_cast<size_t>(length)));
  EXPECT_EQ(kst::SplitWindowsCommandLine(line).front(), windows_program) << line;
  STARTUPINFOA startup;
  // Filled with 0xAB so any field GetStartupInfoA leaves unwritten stands out against the expected
  // zero and null values.
  std::memset(&startup, 0xAB, sizeof startup);
  GetStartupInfoA(&startup);
  EXPECT_EQ(startup.cb, sizeof(STARTUPINFOA));
  EXPECT_EQ(startup.dwFlags, 0u);
  EXPECT_EQ(startup.lpTitle, nullptr);
  // With a null pointer the call must simply return; the test only needs it not to crash.
  GetStartupInfoA(nullptr);  // nothing is written
}

}  // namespace
