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
  // NOTE: a collection made by operator new is entered there already (see below); this entry can
  // then not fail. One the registry could not take is found by no block and holds none.
  cslive::LiveRegistration registration(this, cslive::kMemCollection);
  if (registration.IsHeld()) registration.Keep();
}

CSMemCollection::CSMemCollection(unsigned long budget) : unlimited_(0), budget_(budget), allocated_(0) {
  cslive::LiveRegistration registration(this, cslive::kMemCollection);
  if (registration.IsHeld()) registration.Keep();
}

CSMemCollection::~CSMemCollection() {
  DeleteAllBlocks();
  // The blocks that had to stay (locked ones) live on free-standing: none may keep pointing at
  // this collection once it is gone.
  for (CSListNode* node = blocks_.m_HeadNode(); node != nullptr; node = CSList::m_NextNode(node)) {
    CSMemBlock* block = static_cast<CSMemBlock*>(CSList::m_NodeData(node));
    cslive::UnregisterIfOwner(block, cslive::kCollectionNode, node);
    if (cslive::IsLive(block, cslive::kMemBlock) && block->collection_ == this) block->collection_ = nullptr;
  }
  cslive::LiveRegistration::Leave(this, cslive::kMemCollection);
  // The list's destructor then deletes the nodes.
}

CSListNode* CSMemCollection::m_NodeOf(CSMemBlock* block) {
  const CSListNode* entered = static_cast<const CSListNode*>(cslive::OwnerOf(block, cslive::kCollectionNode));
  if (entered != nullptr && blocks_.m_HoldsNode(entered) && CSList::m_NodeData(entered) == block) {
    return const_cast<CSListNode*>(entered);
  }
  // A block entered twice, or entered in another collection since, is found by walking.
  return blocks_.m_FindNode(block);
}

bool CSMemCollection::m_HoldsBlock(CSMemBlock* block) {
  return m_NodeOf(block) != nullptr;
}

void CSMemCollection::m_DestroyBlock(CSMemBlock* block) {
  block->~CSMemBlock();  // leaves the list
  CSMemBlock::operator delete(block);
}

long CSMemCollection::DeleteAllBlocks() {
  long result = 0;
  CSListNode* node = blocks_.m_HeadNode();
  while (node != nullptr) {
    CSMemBlock* block = static_cast<CSMemBlock*>(CSList::m_NodeData(node));
    node = CSList::m_NextNode(node);  // before the block's node goes away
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

unsigned long CSMemCollection::GetAmountAllocated() const {
  return allocated_;
}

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
  CSListNode* node = blocks_.m_InsertAtHead(block);
  if (node == nullptr) return CSList_ErrNoNode;
  // The block's node is entered with it, so that deleting the block needs no walk of the list.
  cslive::LiveRegistration registration(block, cslive::kCollectionNode, node);
  if (!registration.IsHeld()) {
    blocks_.m_Unlink(node);
    return CSList_ErrNoNode;
  }
  registration.Keep();
  return 0;
}

void CSMemCollection::RemoveBlockFromList(CSMemBlock* block) {
  CSListNode* node = m_NodeOf(block);
  if (node == nullptr) return;
  cslive::UnregisterIfOwner(block, cslive::kCollectionNode, node);
  blocks_.m_Unlink(node);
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

void CSMemCollection::DecAllocation(unsigned long n) {
  allocated_ -= n;
}

// The collection is entered in the registry here already, so that a registry without room makes
// the new-expression give NULL instead of a collection that no block can join.
void* CSMemCollection::operator new(std::size_t size) noexcept {
  void* object = csplace::PlaceInOwnMemory(size, kLiveCollectionTag);
  if (object == nullptr) return nullptr;
  cslive::LiveRegistration registration(object, cslive::kMemCollection);
  if (!registration.IsHeld()) {
    csplace::ReleaseOwnMemory(object, kFreedCollectionTag);
    return nullptr;
  }
  registration.Keep();
  return object;
}

void CSMemCollection::operator delete(void* object) {
  cslive::LiveRegistration::Leave(object, cslive::kMemCollection);  // storage never constructed
  csplace::ReleaseOwnMemory(object, kFreedCollectionTag);
}
