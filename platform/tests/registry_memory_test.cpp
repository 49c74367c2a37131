// The registry calls when memory runs out: each call is run again and again with its first, second,
// third... allocation failing. Every run must answer ERROR_NOT_ENOUGH_MEMORY (no exception leaves
// the call) and leave the registry as it was, until the call gets all it needs and succeeds.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <sstream>
#include <string>

#include "failing_allocation.h"
#include "kstwin/registry.h"
#include "registry/registry_hive.h"
#include "test_machine.h"

// Under AddressSanitizer: a small quarantine. This program allocates and frees a great deal, and
// under qemu-i386 the 32-bit sanitizer allocator fails its own checks once the process grows past
// a few hundred megabytes.
extern "C" const char* __asan_default_options() {
  return "detect_leaks=0:quarantine_size_mb=16";
}

namespace {

class RegistryMemoryTest : public ::testing::Test {
protected:
  void SetUp() override {
    std::istringstream in(
        "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Test]\n\"Text\"=\"abc\"\n\"Gone\"=dword:00000001\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Test\\Old]\n");
    ASSERT_EQ(kst::ImportRegistry(machine_.Root(), in), "");
    ASSERT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Test", &test_), ERROR_SUCCESS);
  }
  void TearDown() override { RegCloseKey(test_); }

  std::string HivePath() const { return machine_.Root() + "/registry.reg"; }

  std::string Exported() const {
    std::ostringstream out;
    EXPECT_EQ(kst::ExportRegistry(machine_.Root(), out), "");
    return out.str();
  }

  // Runs call with allocation n failing, for n = 0, 1, 2, ... until it succeeds; each file
  // change makes the call parse the hive again, so loading is tried as well. Returns the runs.
  int RunUntilItSucceeds(const char* name, const std::function<LONG()>& call) {
    const std::string file_before = kst::test::FreshMachine::ReadHostFile(HivePath());
    const std::string before = Exported();
    for (long n = 0; n < 100000; ++n) {
      // A new modification time: the next call reads the file again.
      const timespec times[2] = {{0, UTIME_OMIT}, {n + 1, 0}};
      utimensat(AT_FDCWD, HivePath().c_str(), times, 0);
      kst::test::FailAllocationAfter(n, kst::test::AllocationsOf::WholeProcess);
      const LONG result = call();
      if (!kst::test::StopFailingAllocations()) {
        EXPECT_EQ(result, ERROR_SUCCESS) << name << " with enough memory";
        return static_cast<int>(n + 1);
      }
      if (result == ERROR_SUCCESS) {
        ADD_FAILURE() << name << ": allocation " << n << " failed and the call answered success";
        return static_cast<int>(n + 1);
      }
      EXPECT_EQ(result, ERROR_NOT_ENOUGH_MEMORY) << name << ", allocation " << n;
      const std::string file_after = kst::test::FreshMachine::ReadHostFile(HivePath());
      if (file_after != file_before) {
        ADD_FAILURE() << name << ", allocation " << n << ": the hive file changed";
        return static_cast<int>(n + 1);
      }
      if (Exported() != before) {
        ADD_FAILURE() << name << ", allocation " << n << ": the registry changed";
        return static_cast<int>(n + 1);
      }
    }
    ADD_FAILURE() << name << " never succeeded";
    return 0;
  }

  kst::test::FreshMachine machine_;
  HKEY test_ = nullptr;
};

TEST_F(RegistryMemoryTest, EveryCallFailsCleanlyWhenMemoryRunsOut) {
  const BYTE data[] = "new data";
  HKEY opened = nullptr;
  char name[32];
  DWORD size = 0;
  struct Case {
    int number;
    const char* name;
    std::function<LONG()> call;
  };
  const Case cases[] = {
      {1, "RegQueryValueExA",
       [&] { return RegQueryValueExA(test_, "Text", nullptr, nullptr, nullptr, nullptr); }},
      {2, "RegEnumValueA",
       [&] {
         size = sizeof name;
         return RegEnumValueA(test_, 1, name, &size, nullptr, nullptr, nullptr, nullptr);
       }},
      {3, "RegOpenKeyExA", [&] { return RegOpenKeyExA(test_, "Old", 0, KEY_READ, &opened); }},
      {4, "RegSetValueExA", [&] { return RegSetValueExA(test_, "Added", 0, REG_SZ, data, sizeof data); }},
      {5, "RegCreateKeyExA",
       [&] {
         return RegCreateKeyExA(test_, "New\\Deeper", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &opened,
                                nullptr);
       }},
      {6, "RegDeleteValueA", [&] { return RegDeleteValueA(test_, "Gone"); }},
      {7, "RegDeleteKeyA", [&] { return RegDeleteKeyA(test_, "Old"); }},
  };
  for (const Case& c : cases) {
    opened = nullptr;
    const int runs = RunUntilItSucceeds(c.name, c.call);
    EXPECT_GT(runs, 1) << "case " << c.number << " " << c.name << ": the call allocates";
    if (opened) RegCloseKey(opened);
  }
  const std::string after = Exported();
  EXPECT_NE(after.find("\"Added\"=\"new data\""), std::string::npos) << after;
  EXPECT_NE(after.find("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Test\\New\\Deeper]"), std::string::npos) << after;
  EXPECT_EQ(after.find("\"Gone\""), std::string::npos) << after;
  EXPECT_EQ(after.find("Test\\Old]"), std::string::npos) << after;
}

}  // namespace
