// Stores in two processes on one machine see each other's writes at once: nothing is cached, and
// writers at the same time lose nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <windows.h>

#include "csxtor.h"
#include "store_test_support.h"
#include "test_machine.h"

namespace {

using storetest::Get;
using storetest::kDataFile;
using storetest::kMapFile;

// The child's command line: the program, and the arguments.
std::string ChildCommandLine(const std::vector<std::string>& arguments) {
  return kst::test::CommandLineBeside("KSTC9502_cis_store_child", arguments);
}

// Starts the child without waiting, for children that run at the same time as each other and as
// this process, which RunMachineProgram cannot start. The process handle, or NULL.
HANDLE StartChild(const std::vector<std::string>& arguments) {
  return kst::test::StartMachineProgram(ChildCommandLine(arguments));
}

// Waits for the child's end; its exit code.
DWORD Finish(HANDLE process) {
  return kst::test::FinishMachineProgram(process, INFINITE);
}

// Runs the child to its end (waiting generously: it may run emulated); its exit code.
DWORD RunChild(const std::vector<std::string>& arguments) {
  return kst::test::RunMachineProgram(ChildCommandLine(arguments), 120000);
}

TEST(StoreProcesses, EachSeesTheOthersWritesAtOnce) {
  kst::test::FreshMachine machine;
  const char* port = "LPT2,KESTRA T4500X Series";
  auto store = storetest::Open(port);
  char buffer[64];

  ASSERT_EQ(RunChild({"store", port, "PERS0", "KSTDOS02.DLL,RAW"}), 0u);
  EXPECT_EQ(store->RetrieveStr("PERS0", buffer, sizeof buffer), CIS_Success)
      << "a store made before the write";
  EXPECT_STREQ(buffer, "KSTDOS02.DLL,RAW");

  ASSERT_EQ(RunChild({"word", port, "CustomWidth", "2550"}), 0u);
  EXPECT_EQ(store->RetrieveWord("CustomWidth"), 2550);

  unsigned short length = 3300;
  ASSERT_EQ(store->StoreWord("CustomLength", length), CIS_Success);
  EXPECT_EQ(RunChild({"expectword", port, "CustomLength", "3300"}), 0u);
  ASSERT_EQ(store->StoreStr("PERS0", "KSTJWC02.DRV"), CIS_Success);
  EXPECT_EQ(RunChild({"expect", port, "PERS0", "KSTJWC02.DRV"}), 0u);
  ASSERT_EQ(store->Delete("PERS0"), CIS_Success);
  EXPECT_EQ(RunChild({"expect", port, "PERS0", "KSTJWC02.DRV"}), 3u) << "the deletion is seen too";
}

TEST(StoreProcesses, WritersAtTheSameTimeLoseNothing) {
  kst::test::FreshMachine machine;
  constexpr int kEach = 40;
  HANDLE first = StartChild({"many", "Common", "First", std::to_string(kEach)});
  HANDLE second = StartChild({"many", "Common", "Second", std::to_string(kEach)});
  auto store = storetest::Open("Common");
  for (int n = 0; n < kEach; ++n) {
    const std::string key = "Parent" + std::to_string(n);
    ASSERT_EQ(store->StoreStr(key.c_str(), std::to_string(n).c_str()), CIS_Success) << key;
  }
  ASSERT_EQ(Finish(first), 0u);
  ASSERT_EQ(Finish(second), 0u);
  EXPECT_EQ(store->QuerySection(), 3 * kEach);
  for (const char* prefix : {"First", "Second", "Parent"}) {
    for (int n = 0; n < kEach; ++n) {
      const std::string key = prefix + std::to_string(n);
      EXPECT_EQ(Get(kDataFile, "Common", key), std::to_string(n)) << key;
      EXPECT_EQ(Get(kMapFile, "DefMap;Common", key), kDataFile) << key;
    }
  }
}

}  // namespace
