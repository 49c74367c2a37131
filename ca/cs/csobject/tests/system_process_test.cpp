// Process start: the command line names the program, no shell is involved, and the caller gets
// no handle back. The program started is this test program itself, asked only to list a test
// that does not exist, so it prints nothing and ends at once.
#include <gtest/gtest.h>

#include <string>

#include <windows.h>

#include "cssystem.h"
#include "test_machine.h"

namespace {

std::string ThisProgramCommandLine() {
  char path[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, path, sizeof(path));
  return "\"" + std::string(path) + "\" --gtest_list_tests --gtest_filter=NoSuchTest.NoSuchCase";
}

TEST(SystemProcess, StartAndWait) {
  kst::test::FreshMachine machine;
  const std::string self = ThisProgramCommandLine();
  const struct {
    int number;
    const char* command_line;
    unsigned long wait;
    long expected;
    const char* why;
  } cases[] = {
      {1, nullptr, 0, CSSys_ErrProcessNotStarted, "no command line: nothing is started"},
      {2, "C:\\NOPE\\missing.exe", 0, CSSys_ErrProcessNotStarted, "a program that does not exist"},
      {3, "nosuchprogram_kst", 5000, CSSys_ErrProcessNotStarted, "a name the search order does not find"},
      {4, "", 0, CSSys_ErrProcessNotStarted, "an empty command line"},
      {5, self.c_str(), 0, 0, "wait 0: 0 as soon as the process exists"},
      {6, self.c_str(), 1000, 0, "a process without a message queue is idle at once"},
      {7, self.c_str(), CSSys_WaitForever, 0, "a wait without limit"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CSCreateProcess(c.command_line, SW_SHOWNORMAL, c.wait), c.expected)
        << "case " << c.number << " (" << c.why << ")";
  }
}

}  // namespace
