// The memory-object wrappers while memory runs out: each call runs with the calling thread's
// first, second, third ... allocation failing (and every one after it). A wrapper answers its own
// code (-1450 for an allocation the heap refused) and never ends the process; the calls on an
// object that exists need no memory and answer as they would with memory to spare.
#include <gtest/gtest.h>

#include "failing_allocation.h"
#include "test_tables.h"

namespace {

constexpr long kMostAllocations = 500;  // a call that needs more is broken

void FailAllocationsFrom(long failing) {
  kst::test::FailAllocationAfter(failing, kst::test::AllocationsOf::CallingThread,
                                 kst::test::AfterTheFailure::FailToo);
}

TEST(QVMemoryOutOfMemory, AllocationAnswersNoMemoryOrAWorkingObject) {
  long failing = 0;
  for (; failing < kMostAllocations; ++failing) {
    CSMemObject* object = nullptr;
    FailAllocationsFrom(failing);
    const long made = QVAllocMemory(64, &object);
    const bool failed = kst::test::StopFailingAllocations();
    if (made != HT_Ok) {
      EXPECT_EQ(made, QV_ErrNoMemory) << "allocation " << failing;
      if (object != nullptr) CSDisposeMemory(object);
      continue;
    }
    unsigned char* data = nullptr;
    ASSERT_EQ(QVLockMemory(object, &data), HT_Ok) << "allocation " << failing;
    QVZeroMem(data, 64);
    EXPECT_EQ(QVValidateMemory(object, nullptr), 1) << "allocation " << failing;
    EXPECT_EQ(QVUnlockMemory(object), HT_Ok) << "allocation " << failing;
    EXPECT_EQ(QVDisposeMemory(object), HT_Ok) << "allocation " << failing;
    if (!failed) break;
  }
  EXPECT_LT(failing, kMostAllocations) << "never got through";
  EXPECT_GT(failing, 0) << "an allocation of the heap was made and failed";
}

TEST(QVMemoryOutOfMemory, CallsOnAnObjectNeedNoMemory) {
  CSMemObject* object = nullptr;
  ASSERT_EQ(QVAllocMemory(64, &object), HT_Ok);
  FailAllocationsFrom(0);
  const int valid = QVValidateMemory(object, nullptr);
  unsigned char* data = nullptr;
  const long locked = QVLockMemory(object, &data);
  const long unlocked = QVUnlockMemory(object);
  const bool failed = kst::test::StopFailingAllocations();
  EXPECT_EQ(valid, 1);
  EXPECT_EQ(locked, HT_Ok);
  EXPECT_NE(data, nullptr);
  EXPECT_EQ(unlocked, HT_Ok);
  EXPECT_FALSE(failed) << "the checks of an object allocate nothing";
  EXPECT_EQ(QVDisposeMemory(object), HT_Ok);
}

}  // namespace
