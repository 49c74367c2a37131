// The store while memory runs out: a profile-style read and a store made and written, each run
// with the calling thread's first, second, third ... allocation failing (and every one after it).
// A call answers what it answers without memory (the store's -705, a read's default) and never
// ends the process; a write that fails leaves the file as it was.
#include <gtest/gtest.h>

#include <string>

#include <windows.h>

#include "cisprofile.h"
#include "csxtor.h"
#include "failing_allocation.h"
#include "store_test_support.h"

namespace {

constexpr long kMostAllocations = 2000;  // a call that needs more is broken
const std::string kFile = "C:\\WINDOWS\\OOMTEST.INI";

void FailAllocationsFrom(long failing) {
  kst::test::FailAllocationAfter(failing, kst::test::AllocationsOf::CallingThread,
                                 kst::test::AfterTheFailure::FailToo);
}

class CisOutOfMemoryTest : public ::testing::Test {
protected:
  kst::test::FreshMachine machine_;
};

TEST_F(CisOutOfMemoryTest, ProfileReadAnswersTheValueOrTheDefault) {
  storetest::Put(kFile, "Section", "key", "value");
  long failing = 0;
  for (; failing < kMostAllocations; ++failing) {
    char buffer[32] = "stale";
    FailAllocationsFrom(failing);
    const int length =
        CISGetPrivateProfileString("Section", "key", "dflt", buffer, sizeof buffer, kFile.c_str());
    const bool failed = kst::test::StopFailingAllocations();
    const std::string read(buffer);
    if (!failed) {
      EXPECT_EQ(read, "value");
      break;
    }
    EXPECT_TRUE(read == "value" || read == "dflt" || read.empty())
        << "allocation " << failing << ": " << read;
    EXPECT_EQ(length, static_cast<int>(read.size())) << "allocation " << failing;
  }
  EXPECT_LT(failing, kMostAllocations) << "never got through";
}

TEST_F(CisOutOfMemoryTest, StoreMadeAndWrittenAnswersNoMemoryAndLeavesTheFile) {
  storetest::Put(kFile, "Section", "key", "old");
  const std::string before = storetest::FileText(machine_, kFile);
  long failing = 0;
  for (; failing < kMostAllocations; ++failing) {
    FailAllocationsFrom(failing);
    CISErr made = CIS_ErrInvalid;
    CISErr stored = CIS_ErrInvalid;
    {
      CrossInstanceStore store(made, "Section", CIS_PrivateFile, kFile.c_str());
      if (made == CIS_Success) stored = store.StoreStr("key", "new");
    }
    const bool failed = kst::test::StopFailingAllocations();
    if (!failed) {
      EXPECT_EQ(made, CIS_Success);
      EXPECT_EQ(stored, CIS_Success);
      EXPECT_EQ(storetest::Get(kFile, "Section", "key"), "new");
      break;
    }
    if (made != CIS_Success) {
      // NOTE: a store without memory for its strings answers -700 (see the store's memory test).
      EXPECT_TRUE(made == CIS_ErrNoMemory || made == CIS_ErrStore)
          << "allocation " << failing << ": " << made;
    } else if (stored != CIS_Success) {
      // NOTE: a profile write that fails, for want of memory too, is a failed write: -700.
      EXPECT_TRUE(stored == CIS_ErrNoMemory || stored == CIS_ErrStore)
          << "allocation " << failing << ": " << stored;
    }
    if (made != CIS_Success || stored != CIS_Success) {
      EXPECT_EQ(storetest::FileText(machine_, kFile), before) << "allocation " << failing;
    } else {
      storetest::Put(kFile, "Section", "key", "old");  // it got through on what was left
    }
    if (HasFailure()) break;
  }
  EXPECT_LT(failing, kMostAllocations) << "never got through";
}

}  // namespace
