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

// Starts kstwin_child_sync with arguments through CreateProcessA. On failure a test failure is
// recorded and the answer is all zero.
inline PROCESS_INFORMATION StartChild(const std::string& arguments) {
  const std::string program = kst::ToWindowsPath(kst::test::ProgramFolder() + "/kstwin_child_sync");
  std::string line = kst::QuoteWindowsArgument(program) + " " + arguments;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  EXPECT_TRUE(
      CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started))
      << "CreateProcessA: " << GetLastError();
  return started;
}

// Waits for a started child's end, closes its handles and answers its exit code.
inline DWORD FinishChild(const PROCESS_INFORMATION& started) {
  EXPECT_EQ(WaitForSingleObject(started.hProcess, kChildWait), static_cast<DWORD>(WAIT_OBJECT_0));
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(started.hProcess, &code));
  CloseHandle(started.hThread);
  CloseHandle(started.hProcess);
  return code;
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
