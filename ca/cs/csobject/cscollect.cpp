// CSMemCollection: sets of blocks with a byte budget.
#include "cscollect.h"

#include <new>

#include "cslive.h"
#include "csplace.h"

namespace {

constexpr unsigned short kLiveCollectionTag = 0xACEE;
constexpr unsigned short kFreedCollectionTag = 0xFCEE;

}  // namespace

CSMemCollection::CSMemCollection() : unlimited_(1), budget_(0), allocated_(0) {
  (void)cslive::Register(this, cslive::kMemCollection);
}

CSMemCollection::CSMemCollection(unsigned long budget) : unlimited_(0), budget_(budget), allocated_(0) {
  (void)cslive::Register(this, cslive::kMemCollection);
}

CSMemCollection::~CSMemCollection() {
  DeleteAllBlocks();
  // The blocks that had to stay (locked ones) live on free-standing: none may keep pointing at
  // this collection once it is gone.
  for (CSListIterator it(blocks_); it.IsValid(); it.GetNext()) {
    CSMemBlock* block = static_cast<CSMemBlock*>(blocks_.Peek(it));
    if (cslive::IsLive(block, cslive::kMemBlock) && block->collection_ == this) block->collection_ = nullptr;
  }
  cslive::Unregister(this, cslive::kMemCollection);
  // The list's destructor then deletes the nodes.
}

bool CSMemCollection::m_HoldsBlock(CSMemBlock* block) {
  for (CSListIterator it(blocks_); it.IsValid(); it.GetNext()) {
    if (blocks_.Peek(it) == block) return true;
  }
  return false;
}

void CSMemCollection::m_DestroyBlock(CSMemBlock* block) {
  block->~CSMemBlock();  // leaves the list
  CSMemBlock::operator delete(block);
}

long CSMemCollection::DeleteAllBlocks() {
  long result = 0;
  CSListIterator it(blocks_);
  while (it.IsValid()) {
    CSMemBlock* block = static_cast<CSMemBlock*>(blocks_.Peek(it));
    it.GetNext();  // before the block's node goes away
    if (block->GetSize() != 0) {
      long freed = block->Free();
      if (freed != 0) {
        result = freed;  // it stays in the collection
        continue;
      }
    }
    m_DestroyBlock(block);
  }
  return result;
}

long CSMemCollection::DeleteBlock(CSMemBlock* block) {
  if (!m_HoldsBlock(block)) return CSBlock_ErrNotInCollection;
  if (block->GetSize() != 0) {
    long freed = block->Free();
    if (freed != 0) return freed;
  }
  m_DestroyBlock(block);
  return 0;
}

long CSMemCollection::DeleteBlockPtr(unsigned char* data) {
  CSMemBlock* block = CSMemBlock::GetMemBlockObjPtr(data);
  if (block == nullptr || block->GetCollectionPtr() != this) return CSBlock_ErrNotInCollection;
  // NOTE: the caller is expected to hold exactly the one lock NewBlockPtrA left; with more, the
  // lock taken away here is put back.
  if (block->Unlock() == 0) {
    block->Lock();
    return CSBlock_ErrLocked;
  }
  long result = DeleteBlock(block);
  if (result == CSBlock_ErrNotInCollection) block->Lock();
  return result;
}

unsigned long CSMemCollection::GetAmountAllocated() const { return allocated_; }

unsigned long CSMemCollection::GetAmountFree() const {
  return unlimited_ ? CSGetFreeMemory() : budget_ - allocated_;
}

unsigned long CSMemCollection::GetTotalAmount() const {
  return unlimited_ ? CSGetFreeMemory() + allocated_ : budget_;
}

long CSMemCollection::NewBlockA(unsigned long size, unsigned long options, CSMemBlock** out, char* file,
                                unsigned long line) {
  *out = nullptr;
  if (size == 0) return CSBlock_ErrNoBlock;
  if (m_WouldExceedBudget(size)) return CSBlock_ErrOverBudget;
  CSMemBlock* block = new CSMemBlock(size, this, options, file, line);
  if (block == nullptr) return CSBlock_ErrNoBlock;
  if (block->GetSize() != size) {
    m_DestroyBlock(block);
    return CSBlock_ErrNoBlock;
  }
  *out = block;
  return 0;
}

long CSMemCollection::NewBlockPtrA(unsigned long size, unsigned long options, unsigned char** out, char* file,
                                   unsigned long line) {
  *out = nullptr;
  if (size == 0) return CSBlock_ErrNoBlock;
  CSMemBlock* block = nullptr;
  long result = NewBlockA(size, options, &block, file, line);
  if (result != 0) return result;
  unsigned char* data = block->Lock();
  if (data == nullptr) {
    DeleteBlock(block);
    return CSBlock_ErrNoBlock;
  }
  *out = data;
  return 0;
}

long CSMemCollection::AddBlockToList(CSMemBlock* block) {
  CSListIterator it(blocks_);
  return blocks_.Insert(it, block);
}

void CSMemCollection::RemoveBlockFromList(CSMemBlock* block) {
  for (CSListIterator it(blocks_); it.IsValid(); it.GetNext()) {
    if (blocks_.Peek(it) == block) {
      blocks_.Delete(it);
      return;
    }
  }
}

bool CSMemCollection::m_WouldExceedBudget(unsigned long increase) const {
  if (unlimited_) return false;
  // In 64 bits, so a large increase cannot wrap round below the budget.
  return static_cast<unsigned long long>(allocated_) + increase > budget_;
}

long CSMemCollection::m_ChargeGrowth(unsigned long increase) {
  if (m_WouldExceedBudget(increase)) return CSBlock_ErrOverBudget;
  allocated_ += increase;
  return 0;
}

long CSMemCollection::IncAllocation(unsigned long n) {
  // NOTE: callers pass a shrinking difference as its unsigned value (new size minus old size); a
  // value that is negative as a signed number and no larger than the charge is such a refund.
  long as_signed = static_cast<long>(n);
  if (as_signed < 0 && 0ul - n <= allocated_) {
    allocated_ -= 0ul - n;
    return 0;
  }
  return m_ChargeGrowth(n);
}

void CSMemCollection::DecAllocation(unsigned long n) { allocated_ -= n; }

void* CSMemCollection::operator new(std::size_t size) noexcept {
  return csplace::PlaceInOwnMemory(size, kLiveCollectionTag);
}

void CSMemCollection::operator delete(void* object) {
  csplace::ReleaseOwnMemory(object, kFreedCollectionTag);
}
