// Objects made while memory runs out: each construction is run again and again with its first,
// second, third... allocation failing. It either fails where the caller sees it (NULL, a failure
// result, an empty block) or gives an object that works in full once memory is back; never an
// object that every later call refuses.
#include <gtest/gtest.h>

#include <cstddef>
#include <utility>

#include <windows.h>

#include "failing_allocation.h"
#include "kstc9502.h"

namespace {

// The one size of allocation that is never failed: a node of the set in which the stand-in heap
// keeps its block addresses (a pointer and an address). The heap's own bookkeeping is not what is
// tested here; its set is grown beforehand (GrowHeapTable), so it makes no other allocation.
constexpr std::size_t kHeapTableNodeBytes = 2 * sizeof(void*);

// Lets the stand-in heap's table of blocks grow to more than the tests ever hold at once.
void GrowHeapTable() {
  static bool grown = false;
  if (grown) return;
  grown = true;
  static void* blocks[20000];
  for (void*& block : blocks) block = HeapAlloc(GetProcessHeap(), 0, 4);
  for (void* block : blocks) HeapFree(GetProcessHeap(), 0, block);
}

// Runs make with allocation n failing, for n = 0, 1, 2, ... until a run needs no failure; check
// then sees each run's outcome with memory back. Returns the number of runs.
template <class Make, class Check>
int RunWithFailures(Make make, Check check) {
  GrowHeapTable();
  kst::test::SpareAllocationsOfSize(kHeapTableNodeBytes);
  for (long n = 0; n < 200; ++n) {
    kst::test::FailAllocationAfter(n, kst::test::AllocationsOf::WholeProcess);
    auto made = make();
    const bool failed = kst::test::StopFailingAllocations();
    check(made, n);
    if (!failed) return static_cast<int>(n + 1);
  }
  ADD_FAILURE() << "still failing after 200 allocations";
  return 200;
}

// A block the collection hands out is found again through its data address and can be deleted.
void ExpectWorkingBlock(CSMemCollection& collection, CSMemBlock* block, long n) {
  unsigned char* data = block->Lock();
  ASSERT_NE(data, nullptr) << "allocation " << n;
  EXPECT_EQ(CSMemBlock::GetMemBlockObjPtr(data), block) << "allocation " << n;
  block->Unlock();
  EXPECT_EQ(collection.DeleteBlock(block), 0) << "allocation " << n;
}

TEST(RegistrationMemory, MemoryObjectIsMadeWholeOrNotAtAll) {
  RunWithFailures(
      [] {
        CSMemObject* object = nullptr;
        long result = CSAllocMemory(64, CSAlign_None, &object, nullptr);
        return std::make_pair(result, object);
      },
      [](std::pair<long, CSMemObject*> made, long n) {
        if (made.first != 0) {
          if (made.second != nullptr) {
            EXPECT_EQ(CSDisposeMemory(made.second), CSMem_ErrNotAllocated);
          }
          return;
        }
        unsigned char* data = nullptr;
        EXPECT_EQ(CSLockMemory(made.second, &data), 0) << "allocation " << n;
        void* user = &data;
        EXPECT_EQ(CSGetUserPointer(data, &user), 0) << "allocation " << n;
        EXPECT_EQ(CSUnlockMemory(made.second), 0) << "allocation " << n;
        EXPECT_EQ(CSDisposeMemory(made.second), 0) << "allocation " << n;
      });
}

TEST(RegistrationMemory, BlockOfACollectionIsMadeWholeOrReportedAsNotMade) {
  CSMemCollection collection;
  RunWithFailures(
      [&] {
        CSMemBlock* block = nullptr;
        long result = collection.NewBlockA(32, 0, &block, nullptr, 0);
        return std::make_pair(result, block);
      },
      [&](std::pair<long, CSMemBlock*> made, long n) {
        if (made.first != 0) {
          EXPECT_EQ(made.second, nullptr) << "allocation " << n;
          EXPECT_EQ(collection.GetAmountAllocated(), 0u) << "allocation " << n;
          return;
        }
        ExpectWorkingBlock(collection, made.second, n);
      });
  EXPECT_EQ(collection.GetAmountAllocated(), 0u);
}

TEST(RegistrationMemory, FreeStandingBlockIsAllocatedAndFoundOrEmpty) {
  RunWithFailures([] { return new CSMemBlock(48, 0); },
                  [](CSMemBlock* block, long n) {
                    if (block == nullptr) return;
                    if (block->GetSize() != 0) {
                      unsigned char* data = block->Lock();
                      ASSERT_NE(data, nullptr) << "allocation " << n;
                      EXPECT_EQ(CSMemBlock::GetMemBlockObjPtr(data), block) << "allocation " << n;
                      block->Unlock();
                    }
                    block->~CSMemBlock();
                    CSMemBlock::operator delete(block);
                  });
}

TEST(RegistrationMemory, CollectionIsMadeWorkingOrNotAtAll) {
  RunWithFailures([] { return new CSMemCollection(1000); },
                  [](CSMemCollection* collection, long n) {
                    if (collection == nullptr) return;
                    CSMemBlock* block = nullptr;
                    ASSERT_EQ(collection->NewBlockA(16, 0, &block, nullptr, 0), 0)
                        << "allocation " << n << ": a collection that takes no block";
                    ExpectWorkingBlock(*collection, block, n);
                    collection->~CSMemCollection();  // not virtual: no delete-expression
                    CSMemCollection::operator delete(collection);
                  });
}

// The calls on a memory object that exists need no memory of their own (the pointer checks inside
// them allocate nothing): with any allocation failing they answer as they would with memory to
// spare, and never end the process.
TEST(RegistrationMemory, CallsOnAMadeObjectAnswerWhateverAllocationFails) {
  CSMemObject* object = nullptr;
  ASSERT_EQ(CSAllocMemory(64, CSAlign_None, &object, nullptr), 0);
  unsigned long made_size = 0;
  ASSERT_EQ(CSSizeMemory(object, &made_size), 0);
  RunWithFailures(
      [&] {
        long results[4] = {CSValidMemory(object), 0, 0, 0};
        unsigned long size = 0;
        results[1] = CSSizeMemory(object, &size);
        unsigned char* data = nullptr;
        results[2] = CSLockMemory(object, &data);
        results[3] = data ? CSUnlockMemory(object) : -1;
        return std::make_pair(results[0] | results[1] | results[2] | results[3], size);
      },
      [&](std::pair<long, unsigned long> answered, long n) {
        EXPECT_EQ(answered.first, 0) << "allocation " << n << ": every call answers 0";
        EXPECT_EQ(answered.second, made_size) << "allocation " << n;
      });
  EXPECT_EQ(CSDisposeMemory(object), 0);
}

}  // namespace
