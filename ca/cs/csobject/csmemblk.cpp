// CSMemBlock: memory blocks on memory objects, optionally charged to a collection.
#include "csmemblk.h"

#include <cstdarg>

#include "cscollect.h"
#include "cslive.h"
#include "csmemfn.h"
#include "csmemlock.h"
#include "csplace.h"

namespace {

constexpr unsigned short kLiveBlockTag = 0xABEE;
constexpr unsigned short kFreedBlockTag = 0xFBEE;

// The lock test of Free and ReAllocate: true only for a live memory object without locks. NOTE: no
// memory object at all (a derived kind such as the shared block keeps none, or a copy's twin
// destroyed it) fails the test like a locked one, since the memory object's own lock test answers
// non-zero (-2900) for it; an attached shared block relies on the -102 this gives.
bool IsUnlockedMemory(CSMemObject* memory) {
  return memory != nullptr && memory->IsLocked() == 0;
}

}  // namespace

CSMemBlock::CSMemBlock() : memory_object_(nullptr), collection_(nullptr), size_(0), options_(0) {
  if (m_Enter()) memory_object_ = CSMemObjectFactory(this);
}

CSMemBlock::CSMemBlock(unsigned long size, unsigned long options)
    : memory_object_(nullptr), collection_(nullptr), size_(0), options_(0) {
  if (!m_Enter()) return;
  memory_object_ = CSMemObjectFactory(this);
  Allocate(size, options, nullptr, 0);
}

CSMemBlock::CSMemBlock(unsigned long size, CSMemCollection* collection, unsigned long options, char* file,
                       unsigned long line)
    : memory_object_(nullptr), collection_(nullptr), size_(0), options_(0) {
  if (!m_Enter()) return;
  memory_object_ = CSMemObjectFactory(this);
  // NOTE: a NULL or dead collection, or one whose list cannot take the block, leaves the block
  // empty and free-standing rather than pointing at a collection that does not hold it.
  if (!cslive::IsLive(collection, cslive::kMemCollection)) return;
  if (collection->AddBlockToList(this) != 0) return;
  collection_ = collection;
  Allocate(size, options, file, line);
}

// Enters the block in the registry. A block the registry cannot take gets no memory object and
// stays empty (GetSize() is 0 and NewBlockA fails), so the failure shows instead of leaving a block
// that its collection and GetMemBlockObjPtr do not find.
bool CSMemBlock::m_Enter() {
  cslive::LiveRegistration registration(this, cslive::kMemBlock);
  if (!registration.IsHeld()) return false;
  registration.Keep();
  return true;
}

CSMemBlock::CSMemBlock(const CSMemBlock& other)
    : memory_object_(other.memory_object_),
      collection_(other.collection_),
      size_(other.size_),
      options_(other.options_) {
  // NOTE: a copy the registry cannot take still shares the memory object; only a collection's
  // destructor would not find it (copies are not to be made of live blocks anyway).
  (void)m_Enter();
}

CSMemBlock& CSMemBlock::operator=(const CSMemBlock& other) {
  if (this == &other) return *this;
  memory_object_ = other.memory_object_;
  collection_ = other.collection_;
  size_ = other.size_;
  options_ = other.options_;
  return *this;
}

CSMemBlock::~CSMemBlock() {
  if (size_ != 0) Free();
  if (CSMemCollection* collection = m_LiveCollection()) collection->RemoveBlockFromList(this);
  // Also gives back memory that Free refused to release because the block was locked. A copy's
  // twin may have destroyed the memory object already: the call then answers -2900 and does nothing.
  CSDisposeMemory(memory_object_);
  memory_object_ = nullptr;
  collection_ = nullptr;
  size_ = 0;
  cslive::LiveRegistration::Leave(this, cslive::kMemBlock);
}

CSMemObject* CSMemBlock::m_LiveMemoryObject() {
  return cslive::IsLive(memory_object_, cslive::kMemObject) ? memory_object_ : nullptr;
}

CSMemCollection* CSMemBlock::m_LiveCollection() {
  return cslive::IsLive(collection_, cslive::kMemCollection) ? collection_ : nullptr;
}

// Exactly one alignment bit gives that alignment; none or several give 1 byte.
CSMemOSAlign CSMemBlock::GetOSAlignOpt(unsigned long options) {
  switch (options & CSBlock_AlignBits) {
    case CSBlock_Align2:
      return CSAlign_2;
    case CSBlock_Align4:
      return CSAlign_4;
    case CSBlock_Align8:
      return CSAlign_8;
    case CSBlock_Align64:
      return CSAlign_64;
    default:
      return CSAlign_1;
  }
}

long CSMemBlock::Allocate(unsigned long size, unsigned long options, char* file, unsigned long line) {
  options_ = options;
  if (size == 0 || size_ != 0) return CSBlock_ErrNoBlock;
  CSMemCollection* collection = m_LiveCollection();
  if (collection != nullptr) {
    long charged = collection->m_ChargeGrowth(size);
    if (charged != 0) return charged;
  }
  CSMemObject* memory = m_LiveMemoryObject();
  if (memory == nullptr || memory->Allocate(size, GetOSAlignOpt(options)) != 0) {
    if (collection != nullptr) collection->DecAllocation(size);
    return CSBlock_ErrNoBlock;
  }
  size_ = size;
  if (options & CSBlock_ZeroFill) {
    ScopedMemoryLock lock(memory);
    if (lock.Result() == 0) CSSetMemory(lock.Data(), size, 0);
  }
  return 0;
}

long CSMemBlock::Free() {
  if (size_ == 0) return CSBlock_ErrNotAllocated;
  CSMemObject* memory = m_LiveMemoryObject();
  if (!IsUnlockedMemory(memory)) return CSBlock_ErrLocked;
  long result = memory->Dispose();
  if (result != 0) return result;
  if (CSMemCollection* collection = m_LiveCollection()) collection->DecAllocation(size_);
  size_ = 0;
  return 0;
}

CSMemCollection* CSMemBlock::GetCollectionPtr() {
  return collection_;
}

unsigned long CSMemBlock::GetSize() const {
  return size_;
}

// Through the memory-object functions: one look-up, and a memory object that is gone is refused.
unsigned char* CSMemBlock::Lock() {
  if (size_ == 0) return nullptr;
  unsigned char* data = nullptr;
  if (CSLockMemory(memory_object_, &data) != 0) return nullptr;
  return data;
}

void CSMemBlock::LockInChunks(unsigned char** base, unsigned short size1, unsigned char** chunk1, ...) {
  *base = nullptr;
  *chunk1 = nullptr;
  if (size_ == 0) return;
  unsigned char* data = Lock();
  if (data == nullptr) return;
  *base = data;
  // NOTE: a chunk that does not lie wholly inside the block gets NULL instead of an address past
  // its end; the block is still locked once and the caller unlocks it once.
  *chunk1 = size1 <= size_ ? data : nullptr;
  unsigned long offset = size1;
  va_list chunks;
  va_start(chunks, chunk1);
  for (;;) {
    // A 16-bit size arrives promoted in a 32-bit argument slot.
    unsigned long size = static_cast<unsigned short>(va_arg(chunks, int));
    if (size == 0) break;
    unsigned char** destination = va_arg(chunks, unsigned char**);
    *destination = offset <= size_ && size <= size_ - offset ? data + offset : nullptr;
    offset += size;
  }
  va_end(chunks);
}

long CSMemBlock::ReAllocate(unsigned long size, unsigned long options) {
  if (size == 0) return CSBlock_ErrNoBlock;
  if (size_ == 0) return Allocate(size, options, nullptr, 0);
  CSMemObject* memory = m_LiveMemoryObject();
  if (!IsUnlockedMemory(memory)) return CSBlock_ErrLocked;
  // The difference is charged as a growth or refunded as a shrink: a growth is never mistaken for
  // a refund, however large.
  CSMemCollection* collection = m_LiveCollection();
  bool grows = size > size_;
  unsigned long difference = grows ? size - size_ : size_ - size;
  if (collection != nullptr) {
    if (grows) {
      long charged = collection->m_ChargeGrowth(difference);
      if (charged != 0) return charged;
    } else {
      collection->DecAllocation(difference);
    }
  }
  if (memory->ReAllocate(size, CSAlign_None) != 0) {
    if (collection != nullptr) {
      if (grows) {
        collection->DecAllocation(difference);
      } else {
        collection->m_ChargeGrowth(difference);  // puts back what was refunded; within the budget
      }
    }
    return CSBlock_ErrNoBlock;
  }
  if (grows && (options_ & CSBlock_ZeroFill)) {  // the options of the last Allocate, not these
    ScopedMemoryLock lock(memory);
    if (lock.Result() == 0) CSSetMemory(lock.Data() + size_, difference, 0);
  }
  size_ = size;
  return 0;
}

void CSMemBlock::Set(unsigned char value) {
  CSMemObject* memory = m_LiveMemoryObject();
  if (size_ == 0 || memory == nullptr) return;
  ScopedMemoryLock lock(memory);
  if (lock.Result() == 0) CSSetMemory(lock.Data(), size_, value);
}

int CSMemBlock::Unlock() {
  if (size_ == 0) return 1;
  if (CSUnlockMemory(memory_object_) != 0) return 1;
  return CSIsLocked(memory_object_) == 0 ? 1 : 0;
}

int CSMemBlock::Valid() {
  if (size_ == 0) return 0;
  return CSValidMemory(memory_object_) == 0 ? 1 : 0;
}

// From a locked data address through its memory object's user pointer to the block. Only a user
// pointer that is a live block is handed out; any other one (a plain memory object's) gives NULL.
CSMemBlock* CSMemBlock::GetMemBlockObjPtr(unsigned char* data) {
  void* user = nullptr;
  if (CSGetUserPointer(data, &user) != 0) return nullptr;
  return cslive::IsLive(user, cslive::kMemBlock) ? static_cast<CSMemBlock*>(user) : nullptr;
}

// The block is entered in the registry here already, so that a registry without room makes the
// new-expression give NULL; the constructor's entry then cannot fail.
void* CSMemBlock::operator new(std::size_t size) noexcept {
  void* object = csplace::PlaceInOwnMemory(size, kLiveBlockTag);
  if (object == nullptr) return nullptr;
  cslive::LiveRegistration registration(object, cslive::kMemBlock);
  if (!registration.IsHeld()) {
    csplace::ReleaseOwnMemory(object, kFreedBlockTag);
    return nullptr;
  }
  registration.Keep();
  return object;
}

void CSMemBlock::operator delete(void* object) {
  cslive::LiveRegistration::Leave(object, cslive::kMemBlock);  // storage never constructed
  csplace::ReleaseOwnMemory(object, kFreedBlockTag);
}
