// Memory blocks, collections and object allocation: options, chunks, budgets and refunds, and the
// life of blocks around their collection.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "kstc9502.h"

namespace {

// Destroys a block made with CSMemBlock::operator new (the destructor is not virtual, so a
// delete-expression is not used on purpose).
void DestroyBlock(CSMemBlock* block) {
  block->~CSMemBlock();
  CSMemBlock::operator delete(block);
}

// Locks left on a block: unlocks until none remains, then puts them back.
int LocksHeld(CSMemBlock* block) {
  int held = 0;
  while (block->Unlock() == 0) ++held;
  ++held;  // the last Unlock released one too (it answered 1: none remains)
  for (int lock = 0; lock < held; ++lock) block->Lock();
  return held;
}

// --- Blocks ---------------------------------------------------------------------------------------

// A block whose memory object the test can reach.
class InspectableBlock : public CSMemBlock {
public:
  using CSMemBlock::CSMemBlock;
  CSMemObject* Memory() { return memory_object_; }
};

struct OptionCase {
  int number;
  unsigned long options;
  CSMemOSAlign align;       // of the block's memory object
  unsigned long modulus;    // the data address modulo this ...
  unsigned long remainder;  // ... is this
};

// Exactly one alignment bit gives its alignment; none or several give 1 byte. The heap's blocks
// start on 8-byte boundaries, so 1-, 2- and 4-byte data sits at the block's start plus 4; the
// memory object's alignment itself shows in that a resize naming any other one is refused (-2906).
const OptionCase kOptionCases[] = {
    {1, 0x00, CSAlign_1, 8, 4},   {2, 0x02, CSAlign_2, 8, 4},
    {3, 0x04, CSAlign_4, 8, 4},   {4, 0x08, CSAlign_8, 8, 0},
    {5, 0x40, CSAlign_64, 64, 0}, {6, 0x41, CSAlign_64, 64, 0},
    {7, 0x06, CSAlign_1, 8, 4},   {8, 0x48, CSAlign_1, 8, 4},
    {9, 0x4E, CSAlign_1, 8, 4},   {10, 0x09, CSAlign_8, 8, 0},
    {11, 0x03, CSAlign_2, 8, 4},  {12, 0x80 | 0x08, CSAlign_8, 8, 0},  // other bits are ignored
};

TEST(MemoryBlocks, OptionsChooseTheAlignment) {
  for (const OptionCase& test : kOptionCases) {
    InspectableBlock block(100, test.options);
    ASSERT_EQ(block.GetSize(), 100ul) << "case " << test.number;
    unsigned char* data = block.Lock();
    ASSERT_NE(data, nullptr) << "case " << test.number;
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(data) % test.modulus, test.remainder)
        << "case " << test.number << ": options 0x" << std::hex << test.options;
    if (test.options & CSBlock_ZeroFill) {
      for (int at = 0; at < 100; ++at) EXPECT_EQ(data[at], 0) << "case " << test.number << " byte " << at;
    }
    EXPECT_EQ(block.Unlock(), 1);
    EXPECT_EQ(block.Valid(), 1);
    CSMemObject* memory = block.Memory();
    EXPECT_EQ(CSReAllocMemory(100, test.align, &memory), 0)
        << "case " << test.number << ": the memory object's alignment is not " << test.align;
  }
}

TEST(MemoryBlocks, AllocateFreeAndLockRules) {
  CSMemBlock block;
  EXPECT_EQ(block.GetSize(), 0ul);
  EXPECT_EQ(block.Valid(), 0);
  EXPECT_EQ(block.Lock(), nullptr);
  EXPECT_EQ(block.Unlock(), 1);
  EXPECT_EQ(block.Free(), CSBlock_ErrNotAllocated);
  EXPECT_EQ(block.Allocate(0, 0, nullptr, 0), CSBlock_ErrNoBlock);
  EXPECT_EQ(block.Allocate(64, 0x01, nullptr, 0), 0);
  EXPECT_EQ(block.Allocate(64, 0x01, nullptr, 0), CSBlock_ErrNoBlock);  // allocated already
  EXPECT_EQ(block.GetCollectionPtr(), nullptr);

  unsigned char* first = block.Lock();
  unsigned char* second = block.Lock();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, second);
  EXPECT_EQ(block.Free(), CSBlock_ErrLocked);
  EXPECT_EQ(block.ReAllocate(128, 0), CSBlock_ErrLocked);
  EXPECT_EQ(block.Unlock(), 0);  // one lock remains
  EXPECT_EQ(block.Unlock(), 1);  // none remains
  EXPECT_EQ(block.ReAllocate(0, 0), CSBlock_ErrNoBlock);
  EXPECT_EQ(block.Free(), 0);
  EXPECT_EQ(block.GetSize(), 0ul);
  EXPECT_EQ(block.ReAllocate(16, 0), 0);  // an empty block is allocated
  EXPECT_EQ(block.GetSize(), 16ul);
}

// A kind of block that keeps its size but no memory object, as the shared block does: the inherited
// ReAllocate and Free find no unlocked memory object and answer as for a locked block; without a
// size, ReAllocate tries Allocate, which has no memory object to allocate in.
class BlockWithoutMemoryObject : public CSMemBlock {
public:
  explicit BlockWithoutMemoryObject(unsigned long size) {
    CSDisposeMemory(memory_object_);
    memory_object_ = nullptr;
    size_ = size;
  }
  ~BlockWithoutMemoryObject() { size_ = 0; }
};

TEST(MemoryBlocks, BlockWithoutMemoryObjectCountsAsLocked) {
  BlockWithoutMemoryObject attached(40);
  EXPECT_EQ(attached.ReAllocate(80, 0), CSBlock_ErrLocked);
  EXPECT_EQ(attached.Free(), CSBlock_ErrLocked);
  EXPECT_EQ(attached.GetSize(), 40ul);
  EXPECT_EQ(attached.Lock(), nullptr);
  EXPECT_EQ(attached.Unlock(), 1);
  EXPECT_EQ(attached.Valid(), 0);

  BlockWithoutMemoryObject detached(0);
  EXPECT_EQ(detached.ReAllocate(80, 0), CSBlock_ErrNoBlock);
  EXPECT_EQ(detached.Free(), CSBlock_ErrNotAllocated);
  EXPECT_EQ(detached.GetSize(), 0ul);
}

TEST(MemoryBlocks, SetFillsAndGrowingZeroFillsTheTail) {
  CSMemBlock block(10, CSBlock_ZeroFill);
  block.Set(0xAB);
  unsigned char* data = block.Lock();
  for (int at = 0; at < 10; ++at) EXPECT_EQ(data[at], 0xAB) << at;
  block.Unlock();

  ASSERT_EQ(block.ReAllocate(300, 0), 0);  // the zero-fill option of the Allocate still holds
  EXPECT_EQ(block.GetSize(), 300ul);
  data = block.Lock();
  for (int at = 0; at < 10; ++at) EXPECT_EQ(data[at], 0xAB) << at;
  for (int at = 10; at < 300; ++at) EXPECT_EQ(data[at], 0) << at;
  block.Unlock();
  ASSERT_EQ(block.ReAllocate(5, 0), 0);
  EXPECT_EQ(block.GetSize(), 5ul);
}

TEST(MemoryBlocks, LockInChunksHandsOutConsecutiveAreas) {
  CSMemBlock block(40, 0);
  unsigned char* base = nullptr;
  unsigned char *a = nullptr, *b = nullptr, *c = nullptr;
  unsigned char* untouched = reinterpret_cast<unsigned char*>(&block);
  unsigned char* d = untouched;
  block.LockInChunks(&base, 10, &a, 20, &b, 5, &c, 0, &d);
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(a, base);
  EXPECT_EQ(b, base + 10);
  EXPECT_EQ(c, base + 30);
  EXPECT_EQ(d, untouched);       // after the 0 that ends the list nothing is written
  EXPECT_EQ(block.Unlock(), 1);  // one lock for all chunks
}

// A chunk that does not lie wholly inside the block gets NULL instead of an address past its end.
TEST(MemoryBlocks, LockInChunksRefusesChunksPastTheEnd) {
  struct Case {
    int number;
    unsigned short first, second, third;
    bool first_given, second_given, third_given;
  } const cases[] = {
      {1, 10, 20, 10, true, true, true},   // exactly 40
      {2, 10, 20, 11, true, true, false},  // the third runs 1 byte past
      {3, 10, 30, 5, true, true, false},   // the third starts at the end
      {4, 10, 40, 5, true, false, false},  // the second runs past, the third starts past
      {5, 41, 1, 1, false, false, false},  // nothing fits after a first chunk that is too big
      {6, 0xFFFF, 1, 1, false, false, false},
  };
  for (const Case& test : cases) {
    CSMemBlock block(40, 0);
    unsigned char* base = nullptr;
    unsigned char *a = nullptr, *b = nullptr, *c = nullptr;
    block.LockInChunks(&base, test.first, &a, test.second, &b, test.third, &c, 0);
    ASSERT_NE(base, nullptr) << "case " << test.number;
    EXPECT_EQ(a != nullptr, test.first_given) << "case " << test.number;
    EXPECT_EQ(b != nullptr, test.second_given) << "case " << test.number;
    EXPECT_EQ(c != nullptr, test.third_given) << "case " << test.number;
    if (test.second_given) {
      EXPECT_EQ(b, base + test.first) << "case " << test.number;
    }
    EXPECT_EQ(block.Unlock(), 1) << "case " << test.number;
  }
}

TEST(MemoryBlocks, LockInChunksOfAnEmptyBlockWritesOnlyTheFirstTwo) {
  CSMemBlock block;
  unsigned char marker = 0;
  unsigned char *base = &marker, *a = &marker, *b = &marker;
  block.LockInChunks(&base, 10, &a, 20, &b, 0);
  EXPECT_EQ(base, nullptr);
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(b, &marker);
}

TEST(MemoryBlocks, DataAddressLeadsBackOnlyToLiveBlocks) {
  CSMemBlock block(32, 0);
  unsigned char* data = block.Lock();
  EXPECT_EQ(CSMemBlock::GetMemBlockObjPtr(data), &block);
  block.Unlock();

  // A plain memory object whose user pointer is no block, and addresses of no memory object.
  CSMemObject* plain = nullptr;
  ASSERT_EQ(CSAllocMemory(32, CSAlign_None, &plain, reinterpret_cast<void*>(0x1234)), 0);
  unsigned char* plain_data = nullptr;
  CSLockMemory(plain, &plain_data);
  unsigned char stack_bytes[8] = {};
  EXPECT_EQ(CSMemBlock::GetMemBlockObjPtr(plain_data), nullptr);
  EXPECT_EQ(CSMemBlock::GetMemBlockObjPtr(stack_bytes + 4), nullptr);
  EXPECT_EQ(CSMemBlock::GetMemBlockObjPtr(nullptr), nullptr);
  CSUnlockMemory(plain);
  CSDisposeMemory(plain);
}

// Block and collection objects placed by operator new sit in a locked memory object of their own,
// on a 4-byte boundary, after a header of 2 bytes of padding, the memory object's address and the
// live tag.
void ExpectPlacedInOwnMemory(const void* object, unsigned short live_tag, const char* what) {
  const unsigned char* at = static_cast<const unsigned char*>(object);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(at) % 4, 0u) << what;
  unsigned short tag = 0;
  std::memcpy(&tag, at - 2, sizeof tag);
  EXPECT_EQ(tag, live_tag) << what;
  CSMemObject* memory = nullptr;
  std::memcpy(&memory, at - 6, sizeof memory);
  EXPECT_EQ(CSIsLocked(memory), CSMem_ErrLocked) << what << ": the memory object is not locked";
  unsigned char* data = nullptr;
  ASSERT_EQ(CSLockMemory(memory, &data), 0) << what;
  EXPECT_EQ(data + 8, at) << what;
  CSUnlockMemory(memory);
}

TEST(MemoryBlocks, PlacedBlockObjects) {
  CSMemBlock* block = new CSMemBlock(24, 0);
  ASSERT_NE(block, nullptr);
  ExpectPlacedInOwnMemory(block, 0xABEE, "block");
  EXPECT_EQ(block->GetSize(), 24ul);
  DestroyBlock(block);
  CSMemBlock::operator delete(nullptr);  // ignored

  CSMemCollection* collection = new CSMemCollection(100);
  ASSERT_NE(collection, nullptr);
  ExpectPlacedInOwnMemory(collection, 0xACEE, "collection");
  EXPECT_EQ(collection->GetTotalAmount(), 100ul);
  collection->~CSMemCollection();  // the destructor is not virtual: no delete-expression
  CSMemCollection::operator delete(collection);
  CSMemCollection::operator delete(nullptr);  // ignored
}

// --- Collections: budgets and refunds -----------------------------------------------------------

TEST(MemoryCollections, BudgetRefusesAndDeleteRefunds) {
  CSMemCollection collection(1000);
  EXPECT_EQ(collection.GetTotalAmount(), 1000ul);
  CSMemBlock* first = nullptr;
  ASSERT_EQ(collection.NewBlockA(600, 0, &first, nullptr, 0), 0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->GetCollectionPtr(), &collection);
  CSMemBlock* second = reinterpret_cast<CSMemBlock*>(&collection);
  EXPECT_EQ(collection.NewBlockA(600, 0, &second, nullptr, 0), CSBlock_ErrOverBudget);
  EXPECT_EQ(second, nullptr);
  EXPECT_EQ(collection.GetAmountAllocated(), 600ul);
  EXPECT_EQ(collection.GetAmountFree(), 400ul);
  EXPECT_EQ(collection.NewBlockA(0, 0, &second, nullptr, 0), CSBlock_ErrNoBlock);

  EXPECT_EQ(first->ReAllocate(1100, 0), CSBlock_ErrOverBudget);
  EXPECT_EQ(first->GetSize(), 600ul);
  EXPECT_EQ(collection.GetAmountAllocated(), 600ul);
  EXPECT_EQ(first->ReAllocate(200, 0), 0);  // refunds 400
  EXPECT_EQ(collection.GetAmountAllocated(), 200ul);
  EXPECT_EQ(first->ReAllocate(1000, 0), 0);
  EXPECT_EQ(collection.GetAmountFree(), 0ul);

  EXPECT_EQ(collection.DeleteBlock(first), 0);
  EXPECT_EQ(collection.GetAmountFree(), 1000ul);
  EXPECT_EQ(collection.DeleteBlock(first), CSBlock_ErrNotInCollection);  // gone: not found, not read
}

struct ChargeCase {
  int number;
  unsigned long budget;
  unsigned long charged_before;
  unsigned long n;
  long expected;
  unsigned long charged_after;
};

// IncAllocation: over the budget nothing is charged; a shrinking difference passed as its unsigned
// value refunds; a positive increment is tested without wrapping round at 2^32.
const ChargeCase kChargeCases[] = {
    {1, 1000, 600, 400, 0, 1000},
    {2, 1000, 600, 401, CSBlock_ErrOverBudget, 600},
    {3, 1000, 600, 0ul - 400, 0, 200},                      // refund through the unsigned difference
    {4, 1000, 600, 0ul - 600, 0, 0},                        // the whole charge
    {5, 1000, 600, 0ul - 601, CSBlock_ErrOverBudget, 600},  // more than was charged
    {6, 0xF0000000ul, 0xE0000000ul, 0x20000000ul, CSBlock_ErrOverBudget, 0xE0000000ul},  // would wrap to 0
    {7, 0xFFFFFFFFul, 0x80000010ul, 0x7FFFFFF0ul, CSBlock_ErrOverBudget, 0x80000010ul},  // would wrap to 0
    {8, 0xFFFFFFFFul, 0x10ul, 0xFFFFFFF0ul, 0, 0},  // negative and within the charge: a refund of 16
    {9, 0xFFFFFFFFul, 0x10ul, 0xFFFFFFEFul, 0, 0xFFFFFFFFul},  // more than the charge: exactly the budget
    {10, 0, 0, 1, CSBlock_ErrOverBudget, 0},
    {11, 0, 0, 0, 0, 0},
};

TEST(MemoryCollections, ChargesAndRefunds) {
  for (const ChargeCase& test : kChargeCases) {
    CSMemCollection collection(test.budget);
    ASSERT_EQ(collection.IncAllocation(test.charged_before), 0) << "case " << test.number;
    EXPECT_EQ(collection.IncAllocation(test.n), test.expected) << "case " << test.number;
    EXPECT_EQ(collection.GetAmountAllocated(), test.charged_after) << "case " << test.number;
    collection.DecAllocation(collection.GetAmountAllocated());
  }
}

// A growth is never taken for a refund, however large: with 3 GB charged (by hand), a new block of
// 2 GB is over the budget, not a refund of 2 GB.
TEST(MemoryCollections, LargeGrowthIsNotARefund) {
  CSMemCollection collection(0xFFFFFFFFul);
  ASSERT_EQ(collection.IncAllocation(0xC0000000ul), 0);
  CSMemBlock* block = nullptr;
  EXPECT_EQ(collection.NewBlockA(0x80000000ul, 0, &block, nullptr, 0), CSBlock_ErrOverBudget);
  EXPECT_EQ(block, nullptr);
  EXPECT_EQ(collection.GetAmountAllocated(), 0xC0000000ul);

  CSMemBlock small(16, &collection, 0, nullptr, 0);
  ASSERT_EQ(small.GetSize(), 16ul);
  EXPECT_EQ(small.ReAllocate(0x80000000ul, 0), CSBlock_ErrOverBudget);
  EXPECT_EQ(collection.GetAmountAllocated(), 0xC0000010ul);
  collection.DecAllocation(0xC0000000ul);
}

TEST(MemoryCollections, FailedAllocationRefundsTheCharge) {
  CSMemCollection collection(0xFFFFFFFFul);
  CSMemBlock* block = nullptr;
  EXPECT_EQ(collection.NewBlockA(0xFFFFFFF0ul, 0, &block, nullptr, 0),
            CSBlock_ErrNoBlock);  // the heap refuses
  EXPECT_EQ(block, nullptr);
  EXPECT_EQ(collection.GetAmountAllocated(), 0ul);
  ASSERT_EQ(collection.NewBlockA(64, 0, &block, nullptr, 0), 0);
  EXPECT_EQ(block->ReAllocate(0xFFFFFFF0ul, 0), CSBlock_ErrNoBlock);
  EXPECT_EQ(collection.GetAmountAllocated(), 64ul);
  EXPECT_EQ(block->GetSize(), 64ul);
}

TEST(MemoryCollections, UnlimitedCollectionCountsWhatItHolds) {
  CSMemCollection collection;
  EXPECT_GT(collection.GetAmountFree(), 0ul);
  unsigned char* data = nullptr;
  ASSERT_EQ(collection.NewBlockPtrA(100, 0, &data, nullptr, 0), 0);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(collection.GetAmountAllocated(), 100ul);
  EXPECT_GE(collection.GetTotalAmount(), 100ul);
  EXPECT_EQ(collection.DeleteBlockPtr(data), 0);
  EXPECT_EQ(collection.GetAmountAllocated(), 0ul);
}

// --- Collections: deleting blocks ---------------------------------------------------------------

TEST(MemoryCollections, DeleteBlockPtrTakesTheOneLockAndRemovesTheBlock) {
  CSMemCollection collection(4096);
  CSMemCollection other(4096);
  unsigned char* data = nullptr;
  ASSERT_EQ(collection.NewBlockPtrA(100, 0, &data, nullptr, 0), 0);
  CSMemBlock* block = CSMemBlock::GetMemBlockObjPtr(data);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(LocksHeld(block), 1);

  EXPECT_EQ(other.DeleteBlockPtr(data), CSBlock_ErrNotInCollection);  // another collection's block
  EXPECT_EQ(LocksHeld(block), 1);
  unsigned char stack_bytes[8] = {};
  EXPECT_EQ(collection.DeleteBlockPtr(stack_bytes + 4), CSBlock_ErrNotInCollection);  // no block at all
  EXPECT_EQ(collection.DeleteBlockPtr(nullptr), CSBlock_ErrNotInCollection);

  block->Lock();  // a second lock: the block stays, with both locks
  EXPECT_EQ(collection.DeleteBlockPtr(data), CSBlock_ErrLocked);
  EXPECT_EQ(LocksHeld(block), 2);
  block->Unlock();

  EXPECT_EQ(collection.DeleteBlockPtr(data), 0);
  EXPECT_EQ(collection.GetAmountAllocated(), 0ul);
  EXPECT_EQ(CSMemBlock::GetMemBlockObjPtr(data), nullptr);
  EXPECT_EQ(collection.DeleteBlockPtr(data), CSBlock_ErrNotInCollection);  // a second time
}

TEST(MemoryCollections, LockedBlocksStayAndTheRestGo) {
  CSMemCollection collection(10000);
  CSMemBlock *kept = nullptr, *gone = nullptr, *empty = nullptr;
  ASSERT_EQ(collection.NewBlockA(100, 0, &kept, nullptr, 0), 0);
  ASSERT_EQ(collection.NewBlockA(200, 0, &gone, nullptr, 0), 0);
  ASSERT_EQ(collection.NewBlockA(300, 0, &empty, nullptr, 0), 0);
  ASSERT_EQ(empty->Free(), 0);  // a block without a size is destroyed without a Free
  ASSERT_NE(kept->Lock(), nullptr);
  EXPECT_EQ(collection.DeleteBlock(kept), CSBlock_ErrLocked);
  EXPECT_EQ(collection.GetAmountAllocated(), 300ul);

  EXPECT_EQ(collection.DeleteAllBlocks(), CSBlock_ErrLocked);
  EXPECT_EQ(collection.GetAmountAllocated(), 100ul);  // only the locked one is left
  EXPECT_EQ(collection.DeleteBlock(gone), CSBlock_ErrNotInCollection);
  EXPECT_EQ(collection.DeleteBlock(empty), CSBlock_ErrNotInCollection);
  kept->Unlock();
  EXPECT_EQ(collection.DeleteAllBlocks(), 0);
  EXPECT_EQ(collection.GetAmountAllocated(), 0ul);
}

// A collection destroyed while one of its blocks is locked leaves that block alive and
// free-standing; the block's own destructor later touches nothing of the collection.
TEST(MemoryCollections, DestroyedCollectionLeavesNoBlockPointingAtIt) {
  CSMemCollection* collection = new CSMemCollection(4096);
  ASSERT_NE(collection, nullptr);
  unsigned char* data = nullptr;
  ASSERT_EQ(collection->NewBlockPtrA(64, 0, &data, nullptr, 0), 0);
  unsigned char* freed = nullptr;
  ASSERT_EQ(collection->NewBlockPtrA(64, 0, &freed, nullptr, 0), 0);
  CSMemBlock* survivor = CSMemBlock::GetMemBlockObjPtr(data);
  CSMemBlock::GetMemBlockObjPtr(freed)->Unlock();

  collection->~CSMemCollection();  // the destructor is not virtual: no delete-expression
  CSMemCollection::operator delete(collection);
  ASSERT_EQ(CSMemBlock::GetMemBlockObjPtr(data), survivor);
  EXPECT_EQ(survivor->GetCollectionPtr(), nullptr);
  EXPECT_EQ(CSMemBlock::GetMemBlockObjPtr(freed), nullptr);  // the unlocked one went with it
  std::memset(data, 0x77, 64);                               // still the caller's memory
  EXPECT_EQ(survivor->Unlock(), 1);
  EXPECT_EQ(survivor->Free(), 0);
  DestroyBlock(survivor);
}

// A collection whose blocks cannot be locked (a derived kind): a block whose lock failed does not
// stay in the collection, nor stay charged to it.
class UnlockableBlock : public CSMemBlock {
public:
  UnlockableBlock(unsigned long size, CSMemCollection* collection, unsigned long options)
      : CSMemBlock(size, collection, options, nullptr, 0) {}
  unsigned char* Lock() override { return nullptr; }
};

class UnlockableCollection : public CSMemCollection {
public:
  explicit UnlockableCollection(unsigned long budget) : CSMemCollection(budget) {}
  CSMemBlock* last_made = nullptr;
  long NewBlockA(unsigned long size, unsigned long options, CSMemBlock** out, char* file,
                 unsigned long line) override {
    *out = nullptr;
    last_made = new UnlockableBlock(size, this, options);
    if (last_made == nullptr) return CSBlock_ErrNoBlock;
    *out = last_made;
    return 0;
  }
};

struct Widget : public CSObject {
  int values[10];
};

TEST(MemoryCollections, BlockWhoseLockFailedIsNotLeftBehind) {
  UnlockableCollection collection(1000);
  unsigned char* data = reinterpret_cast<unsigned char*>(&collection);
  EXPECT_EQ(collection.NewBlockPtrA(100, 0, &data, nullptr, 0), CSBlock_ErrNoBlock);
  EXPECT_EQ(data, nullptr);
  ASSERT_NE(collection.last_made, nullptr);
  EXPECT_EQ(collection.GetAmountAllocated(), 0ul);
  EXPECT_EQ(collection.DeleteBlock(collection.last_made), CSBlock_ErrNotInCollection);

  collection.last_made = nullptr;
  Widget* widget = new (&collection) Widget;
  EXPECT_EQ(widget, nullptr);
  ASSERT_NE(collection.last_made, nullptr);
  EXPECT_EQ(collection.GetAmountAllocated(), 0ul);
  EXPECT_EQ(collection.DeleteBlock(collection.last_made), CSBlock_ErrNotInCollection);
}

// Copies of a block share its memory object. Once the original is gone the copy finds the memory
// object dead: it neither frees it again nor refunds the collection a second time.
TEST(MemoryCollections, CopyOfADeletedBlockDoesNotRefundTwice) {
  CSMemCollection collection(1000);
  CSMemBlock* original = nullptr;
  ASSERT_EQ(collection.NewBlockA(300, 0, &original, nullptr, 0), 0);
  ASSERT_EQ(collection.IncAllocation(50), 0);  // a charge of someone else's
  {
    CSMemBlock copy(*original);
    EXPECT_EQ(copy.GetSize(), 300ul);
    EXPECT_EQ(collection.DeleteBlock(original), 0);
    EXPECT_EQ(collection.GetAmountAllocated(), 50ul);
    EXPECT_EQ(copy.Valid(), 0);
    EXPECT_EQ(copy.Lock(), nullptr);
  }
  EXPECT_EQ(collection.GetAmountAllocated(), 50ul);
}

// --- Objects in blocks ---------------------------------------------------------------------------

// A stale copy of a destroyed block, and a deleted block's pointer, do not reach a block made in
// the meantime: freed addresses are not handed out again at once.
TEST(MemoryCollections, StaleBlocksDoNotReachNewOnes) {
  for (int round = 0; round < 10; ++round) {
    CSMemBlock* original = new CSMemBlock(64, 0);
    ASSERT_NE(original, nullptr);
    CSMemBlock* stale_copy = new CSMemBlock(*original);
    DestroyBlock(original);
    CSMemBlock* other = new CSMemBlock(64, 0);
    ASSERT_NE(other, nullptr);
    EXPECT_NE(stale_copy->Free(), 0) << "round " << round;
    EXPECT_EQ(other->Valid(), 1) << "round " << round << ": the stale copy freed another block's memory";
    DestroyBlock(stale_copy);
    EXPECT_EQ(other->Valid(), 1) << "round " << round;
    DestroyBlock(other);

    CSMemCollection collection;
    CSMemBlock* deleted = nullptr;
    ASSERT_EQ(collection.NewBlockA(64, 0, &deleted, nullptr, 0), 0);
    ASSERT_EQ(collection.DeleteBlock(deleted), 0);
    CSMemBlock* fresh = nullptr;
    ASSERT_EQ(collection.NewBlockA(64, 0, &fresh, nullptr, 0), 0);
    EXPECT_EQ(collection.DeleteBlock(deleted), CSBlock_ErrNotInCollection) << "round " << round;
    EXPECT_EQ(fresh->GetSize(), 64u) << "round " << round;
    EXPECT_EQ(collection.GetAmountAllocated(), 64u) << "round " << round;
  }
}

// Many blocks deleted one by one in the order they were made, then in the reverse order: each
// leaves the collection, the rest stay whole, and the charge comes back to 0.
TEST(MemoryCollections, ManyBlocksDeletedInEitherOrder) {
  constexpr int kBlocks = 3000;
  for (bool creation_order : {true, false}) {
    CSMemCollection collection;
    std::vector<CSMemBlock*> blocks(kBlocks);
    for (CSMemBlock*& block : blocks) ASSERT_EQ(collection.NewBlockA(8, 0, &block, nullptr, 0), 0);
    if (!creation_order) std::reverse(blocks.begin(), blocks.end());
    for (int index = 0; index < kBlocks; ++index) {
      ASSERT_EQ(collection.DeleteBlock(blocks[index]), 0) << index;
      if (index % 500 == 0 && index + 1 < kBlocks) {
        EXPECT_EQ(collection.DeleteBlock(blocks[index]), CSBlock_ErrNotInCollection) << index;
        EXPECT_EQ(blocks[index + 1]->Valid(), 1) << index;
      }
    }
    EXPECT_EQ(collection.GetAmountAllocated(), 0u) << (creation_order ? "creation order" : "reverse order");
  }
}

TEST(MemoryObjects, ObjectsLiveInLockedBlocks) {
  Widget* widget = new Widget;
  ASSERT_NE(widget, nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(widget) % 4, 0u);
  CSMemBlock* block = CSMemBlock::GetMemBlockObjPtr(reinterpret_cast<unsigned char*>(widget));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block->GetSize(), sizeof(Widget));
  EXPECT_EQ(block->GetCollectionPtr(), nullptr);
  widget->values[9] = 42;
  delete widget;

  CSMemCollection collection(sizeof(Widget) + 10);
  Widget* counted = new (&collection) Widget;
  ASSERT_NE(counted, nullptr);
  EXPECT_EQ(collection.GetAmountAllocated(), sizeof(Widget));
  EXPECT_EQ(new (&collection) Widget, nullptr);  // over the budget
  EXPECT_EQ(collection.GetAmountAllocated(), sizeof(Widget));
  delete counted;
  EXPECT_EQ(collection.GetAmountAllocated(), 0ul);

  unsigned char stack_bytes[32] = {};
  EXPECT_EQ(new (reinterpret_cast<CSMemCollection*>(stack_bytes)) Widget, nullptr);  // no collection
  CSObject::operator delete(nullptr);
  CSMemObject* plain = nullptr;  // memory of a plain memory object, not of a block: ignored
  ASSERT_EQ(CSAllocMemory(32, CSAlign_None, &plain, nullptr), 0);
  unsigned char* plain_data = nullptr;
  CSLockMemory(plain, &plain_data);
  CSObject::operator delete(plain_data);
  EXPECT_EQ(CSIsLocked(plain), CSMem_ErrLocked);
  CSUnlockMemory(plain);
  CSDisposeMemory(plain);
  Widget first, second;
  first.values[0] = 1;
  second = first;
  EXPECT_EQ(second.values[0], 1);
}

TEST(MemoryObjects, ObjectTooLargeForMemoryIsNull) {
  EXPECT_EQ(CSObject::operator new(0xFFFFFFF0u), nullptr);
  CSMemCollection collection;
  EXPECT_EQ(CSObject::operator new(0xFFFFFFF0u, &collection), nullptr);
  EXPECT_EQ(collection.GetAmountAllocated(), 0ul);
}

}  // namespace
