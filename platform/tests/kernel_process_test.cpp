// Conformance of the process and thread identity functions and ExitProcess.
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "kstwin/kernel.h"
#include "process/process_internal.h"
#include "test_machine.h"

namespace {

constexpr DWORD kSentinelError = 0xdeadbeef;

TEST(KernelProcessTest, IdentityAndPseudoHandles) {
  SetLastError(kSentinelError);
  EXPECT_EQ(GetCurrentProcessId(), static_cast<DWORD>(getpid()));
  EXPECT_EQ(GetCurrentThreadId(), static_cast<DWORD>(syscall(SYS_gettid)));
  // learn.microsoft.com GetCurrentProcess / GetCurrentThread: the pseudo handles are (HANDLE)-1, -2.
  EXPECT_EQ(GetCurrentProcess(), reinterpret_cast<HANDLE>(-1));
  EXPECT_EQ(GetCurrentThread(), reinterpret_cast<HANDLE>(-2));
  EXPECT_EQ(GetLastError(), kSentinelError) << "none of them sets an error";

  DWORD other_thread = 0;
  DWORD other_process = 0;
  std::thread([&] {
    other_thread = GetCurrentThreadId();
    other_process = GetCurrentProcessId();
  }).join();
  EXPECT_NE(other_thread, GetCurrentThreadId()) << "each thread has its own id";
  EXPECT_EQ(other_process, GetCurrentProcessId()) << "and they share the process's";
}

TEST(KernelProcessDeathTest, ExitProcessEndsWithTheCodeAndFlushesOpenFiles) {
  GTEST_FLAG_SET(death_test_style, "fast");  // the child must see the parent's file name
  std::string pattern = std::filesystem::temp_directory_path().string() + "/kst-exitprocess-XXXXXX";
  char* path = pattern.data();
  const int descriptor = mkstemp(path);
  ASSERT_GE(descriptor, 0);
  close(descriptor);
  EXPECT_EXIT(
      {
        std::FILE* file = std::fopen(path, "w");
        std::fputs("written before the exit", file);  // still in the stream's buffer
        ExitProcess(42);
      },
      ::testing::ExitedWithCode(42), "");
  std::FILE* file = std::fopen(path, "r");
  ASSERT_NE(file, nullptr);
  char content[64] = {};
  const size_t got = std::fread(content, 1, sizeof content - 1, file);
  std::fclose(file);
  unlink(path);
  EXPECT_EQ(std::string(content, got), "written before the exit") << "buffered output reaches the file";
}

// learn.microsoft.com ExitProcess: the process's other threads end before the libraries are told.
// The layer's objects are destroyed then; a thread still at work in the layer (here destroying
// windows) must not find them gone. Several runs, as the thread is caught at a different place
// each time.
TEST(KernelProcessTest, ExitProcessStopsTheOtherThreadsFirst) {
  kst::test::FreshMachine machine;
  const std::string helper = kst::QuoteWindowsArgument(kst::test::ProgramBeside("kstwin_child_exit"));
  for (int run = 1; run <= 10; ++run)
    EXPECT_EQ(kst::test::RunMachineProgram(helper + " busy-thread", 240000), 7u) << "run " << run;
}

}  // namespace
