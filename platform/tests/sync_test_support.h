// Helpers of the tests of named objects shared between processes.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <span>
#include <string>

#include "kstwin/process.h"
#include "kstwin/sync.h"
#include "kstwin/types.h"
#include "machine/paths.h"
#include "process/process_internal.h"
#include "sync/sync_named.h"
#include "test_machine.h"

namespace kst::test {

constexpr DWORD kChildWait = 60000;  // milliseconds: a child that takes longer is broken

// True while the host shared memory behind a Windows object name exists.
inline bool SharedMemoryExists(const std::string& windows_name) {
  return access(("/dev/shm" + kst::named::SharedMemoryNameFor(windows_name)).c_str(), F_OK) == 0;
}

// Waits up to kChildWait for a file (a child's marker) to appear; false when it never does.
inline bool AwaitFile(const std::string& path) {
  for (DWORD waited = 0; waited < kChildWait; waited += 5) {
    if (access(path.c_str(), F_OK) == 0) return true;
    usleep(5000);
  }
  return false;
}

// Starts kstwin_child_sync with arguments; its process handle, or NULL (with a test failure).
inline HANDLE StartChild(const std::string& arguments) {
  return StartMachineProgram(kst::QuoteWindowsArgument(ProgramBeside("kstwin_child_sync")) + " " + arguments);
}

// Waits for a started child's end, closes its handle and answers its exit code.
inline DWORD FinishChild(HANDLE child) {
  return FinishMachineProgram(child, kChildWait);
}

// The same for a child the test started itself with CreateProcessA.
inline DWORD FinishChild(const PROCESS_INFORMATION& started) {
  CloseHandle(started.hThread);
  return FinishChild(started.hProcess);
}

constexpr DWORD kSentinel = 0xdeadbeef;    // the last error before each call
constexpr DWORD kNotChecked = 0xfeedface;  // expected last error: any

// A case of creating or opening a named object: the call, whether it answers a handle, and the
// last error it leaves.
struct NamedObjectCase {
  int number;
  const char* call;
  std::function<HANDLE()> run;
  bool handle_expected;
  DWORD last_error;
  const char* source;
};

// Runs each case with the last error set to kSentinel before the call; closes what it opened.
inline void RunNamedObjectCases(std::span<const NamedObjectCase> cases) {
  for (const NamedObjectCase& c : cases) {
    SetLastError(kSentinel);
    HANDLE got = c.run();
    const DWORD error = GetLastError();
    EXPECT_EQ(got != nullptr, c.handle_expected)
        << "case " << c.number << " (" << c.call << "; " << c.source << "): got handle " << got;
    if (c.last_error != kNotChecked) {
      EXPECT_EQ(error, c.last_error) << "case " << c.number << " (" << c.call << "; " << c.source
                                     << "): last error " << error << ", expected " << c.last_error;
    }
    if (got) CloseHandle(got);
  }
}

}  // namespace kst::test
