// The store while memory runs out: a profile-style read and a store made and written, each run
// with the calling thread's first, second, third ... allocation failing (and every one after it).
// A call answers what it answers without memory (the store's failure code, a read's default) and
// never ends the process; a write that fails leaves the file as it was.
#include <gtest/gtest.h>

#include <functional>
#include <set>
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

// A store made and written: a store that cannot be made (no memory for its strings or its files'
// names) answers -700, as any failed construction; so does a string write whose profile call
// failed, for want of memory too; a byte write that has no room for its text answers -705.
TEST_F(CisOutOfMemoryTest, StoreMadeAndWrittenAnswersItsFailureAndLeavesTheFile) {
  static const unsigned char kBytes[] = {0x01, 0xab};
  struct Case {
    int number;
    const char* call;
    std::function<CISErr(CrossInstanceStore&)> write;
    std::set<CISErr> failures;  // what the write may answer without memory
    const char* written;        // the value then in the file
  };
  const Case cases[] = {
      {1,
       "StoreStr",
       [](CrossInstanceStore& store) { return store.StoreStr("key", "new"); },
       {CIS_ErrStore},
       "new"},
      {2,
       "StoreGenericBytes",
       [](CrossInstanceStore& store) { return store.StoreGenericBytes("key", kBytes, sizeof kBytes); },
       {CIS_ErrStore, CIS_ErrNoMemory},
       "01ab"},
  };
  for (const Case& c : cases) {
    storetest::Put(kFile, "Section", "key", "old");
    const std::string before = storetest::FileText(machine_, kFile);
    long failing = 0;
    for (; failing < kMostAllocations; ++failing) {
      FailAllocationsFrom(failing);
      CISErr made = CIS_ErrInvalid;
      CISErr written = CIS_ErrInvalid;
      {
        CrossInstanceStore store(made, "Section", CIS_PrivateFile, kFile.c_str());
        if (made == CIS_Success) written = c.write(store);
      }
      const bool failed = kst::test::StopFailingAllocations();
      if (!failed) {
        EXPECT_EQ(made, CIS_Success) << "case " << c.number;
        EXPECT_EQ(written, CIS_Success) << "case " << c.number;
        EXPECT_EQ(storetest::Get(kFile, "Section", "key"), c.written) << "case " << c.number;
        break;
      }
      if (made != CIS_Success) {
        EXPECT_EQ(made, CIS_ErrStore) << "case " << c.number << ", allocation " << failing;
      } else if (written != CIS_Success) {
        EXPECT_TRUE(c.failures.count(written))
            << "case " << c.number << " (" << c.call << "), allocation " << failing << ": " << written;
      }
      if (made != CIS_Success || written != CIS_Success) {
        EXPECT_EQ(storetest::FileText(machine_, kFile), before)
            << "case " << c.number << ", allocation " << failing;
      } else {
        storetest::Put(kFile, "Section", "key", "old");  // it got through on what was left
      }
      if (HasFailure()) return;
    }
    EXPECT_LT(failing, kMostAllocations) << "case " << c.number << ": never got through";
  }
}

}  // namespace
