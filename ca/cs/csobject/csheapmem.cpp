// CSHeapMemObject: memory objects on the process heap.
#include "csheapmem.h"

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <type_traits>

#include "cslive.h"
#include "csmemfn.h"

namespace {

constexpr unsigned long kBackPointerBytes = 4;
constexpr unsigned long kLargestSize = 0xFFFFFFFFul;

// Freed memory objects and heap blocks wait here before they go back to where they came from, so
// an address is not handed out again at once: a stale handle (the second dispose of a double
// dispose, a stale copy of a destroyed block, a deleted block's pointer) then finds nothing live
// instead of an object made in the meantime. The quarantine holds the last 64 frees, at most
// 1 MiB of them; a larger piece goes back at once.
constexpr std::size_t kQuarantineEntries = 64;
constexpr std::size_t kQuarantineBytes = 1u << 20;

enum class FreedKind { FreeStore, ProcessHeap };

struct FreedMemory {
  void* address;
  std::size_t bytes;
  FreedKind kind;
};

void GiveBack(const FreedMemory& freed) {
  if (freed.kind == FreedKind::FreeStore) {
    ::operator delete(freed.address);
  } else {
    HeapFree(GetProcessHeap(), 0, freed.address);
  }
}

class Quarantine {
public:
  // Keeps freed for a while; what has waited longest goes back once the quarantine is full.
  void Put(const FreedMemory& freed) {
    if (freed.bytes > kQuarantineBytes) {
      GiveBack(freed);
      return;
    }
    FreedMemory leaving[kQuarantineEntries];
    std::size_t leaving_count = 0;
    {
      std::lock_guard<std::mutex> guard(lock_);
      while (count_ == kQuarantineEntries || bytes_ + freed.bytes > kQuarantineBytes) {
        leaving[leaving_count++] = entries_[first_];
        bytes_ -= entries_[first_].bytes;
        first_ = (first_ + 1) % kQuarantineEntries;
        --count_;
      }
      entries_[(first_ + count_) % kQuarantineEntries] = freed;
      ++count_;
      bytes_ += freed.bytes;
    }
    for (std::size_t index = 0; index < leaving_count; ++index) GiveBack(leaving[index]);
  }

private:
  std::mutex lock_;
  FreedMemory entries_[kQuarantineEntries] = {};
  std::size_t first_ = 0;
  std::size_t count_ = 0;
  std::size_t bytes_ = 0;
};

// NOTE: constant-initialised and with nothing to destroy, so it takes no memory to make and objects
// freed during the process's exit still find it.
static_assert(std::is_trivially_destructible_v<Quarantine>);
Quarantine the_quarantine;

Quarantine& TheQuarantine() {
  return the_quarantine;
}

}  // namespace

void* CSHeapMemObject::operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return ::operator new(size, std::nothrow);
}

void CSHeapMemObject::operator delete(void* object, std::size_t size) {
  if (object != nullptr) TheQuarantine().Put(FreedMemory{object, size, FreedKind::FreeStore});
}

void CSHeapMemObject::operator delete(void* object, const std::nothrow_t&) noexcept {
  ::operator delete(object);
}

CSHeapMemObject::CSHeapMemObject(void* user) : CSMemObject(user) {}

CSHeapMemObject::~CSHeapMemObject() {
  if (heap_block_ != nullptr) OSFree();
}

// Bytes requested beyond size: room for the back pointer and for rounding up to the alignment.
unsigned long CSHeapMemObject::m_SlackBytes() {
  unsigned long alignment = GetAlignNum();
  return alignment == 0 ? kBackPointerBytes : alignment + 3;
}

unsigned long CSHeapMemObject::m_DataDistance(const unsigned char* block) {
  unsigned long alignment = GetAlignNum();
  std::uintptr_t start = reinterpret_cast<std::uintptr_t>(block) + kBackPointerBytes;
  if (alignment > 1) start = (start + alignment - 1) / alignment * alignment;
  return static_cast<unsigned long>(start - reinterpret_cast<std::uintptr_t>(block));
}

void CSHeapMemObject::m_WriteBackPointer() {
  CSMemObject* owner = this;
  std::memcpy(m_DataAddress() - kBackPointerBytes, &owner, sizeof owner);
}

// Takes a heap block of size plus slack and enters its data address in the registry. Returns 0, or
// -2907 when the size overflows or the heap refuses (no block is kept).
long CSHeapMemObject::OSAllocate(unsigned long size) {
  unsigned long slack = m_SlackBytes();
  if (size > kLargestSize - slack) return CSMem_ErrNoMemory;
  void* block = HeapAlloc(GetProcessHeap(), 0, size + slack);
  if (block == nullptr) return CSMem_ErrNoMemory;
  heap_block_ = static_cast<unsigned char*>(block);
  m_WriteBackPointer();
  cslive::LiveRegistration registration(m_DataAddress(), cslive::kMemoryData, this);
  if (!registration.IsHeld()) {
    HeapFree(GetProcessHeap(), 0, heap_block_);
    heap_block_ = nullptr;
    return CSMem_ErrNoMemory;
  }
  registration.Keep();
  return 0;
}

// Resizes the heap block, keeping the data. The heap keeps the bytes from the block's start, so
// when the new block's start has another remainder modulo the alignment, the back pointer and the
// data are moved to the new data address. Returns 0, or -2907 with the old block untouched.
long CSHeapMemObject::OSReAllocate(unsigned long size) {
  if (heap_block_ == nullptr) return OSAllocate(size);
  unsigned long slack = m_SlackBytes();
  if (size > kLargestSize - slack) return CSMem_ErrNoMemory;
  unsigned long old_distance = m_DataDistance(heap_block_);
  unsigned char* old_data = heap_block_ + old_distance;
  // Out of the registry first: once the heap has moved the block, another thread may be given the
  // old address for a new object and enter it, and that entry must not be taken away here.
  cslive::LiveRegistration::Leave(old_data, cslive::kMemoryData);
  void* block = HeapReAlloc(GetProcessHeap(), 0, heap_block_, size + slack);
  if (block == nullptr) {
    // NOTE: should the registry fail to grow here, the old data address no longer leads back to
    // this object (CSGetUserPointer answers -2900 for it); the data stays sound.
    (void)cslive::Register(old_data, cslive::kMemoryData, this);
    return CSMem_ErrNoMemory;
  }
  heap_block_ = static_cast<unsigned char*>(block);
  unsigned long new_distance = m_DataDistance(heap_block_);
  if (new_distance != old_distance) {
    CSMoveMemory(heap_block_ + old_distance - kBackPointerBytes,
                 heap_block_ + new_distance - kBackPointerBytes, size + kBackPointerBytes);
  }
  m_WriteBackPointer();
  // NOTE: should the registry fail to grow here, the data stays sound but its address no longer
  // leads back to this object (CSGetUserPointer answers -2900 for it).
  (void)cslive::Register(m_DataAddress(), cslive::kMemoryData, this);
  return 0;
}

unsigned char* CSHeapMemObject::OSLock() {
  return heap_block_ == nullptr ? nullptr : m_DataAddress();
}

void CSHeapMemObject::OSUnlock() {}

long CSHeapMemObject::OSFree() {
  if (heap_block_ == nullptr) return 0;
  cslive::LiveRegistration::Leave(m_DataAddress(), cslive::kMemoryData);
  SIZE_T block_size = HeapSize(GetProcessHeap(), 0, heap_block_);
  if (block_size == static_cast<SIZE_T>(-1)) block_size = 0;
  TheQuarantine().Put(FreedMemory{heap_block_, block_size, FreedKind::ProcessHeap});
  heap_block_ = nullptr;
  return 0;
}

// Asks the heap for the block's size: 0 (or a failed query) or a block not writable over that
// size gives -2910.
long CSHeapMemObject::OSValid() {
  if (heap_block_ == nullptr) return 0;
  SIZE_T block_size = HeapSize(GetProcessHeap(), 0, heap_block_);
  if (block_size == 0 || block_size == static_cast<SIZE_T>(-1)) return CSMem_ErrBadBlock;
  if (IsBadWritePtr(heap_block_, block_size)) return CSMem_ErrBadBlock;
  return 0;
}

// The heap's size of the block minus the slack; it can exceed the size asked for, since a heap
// may round block sizes up.
long CSHeapMemObject::OSGetSize(unsigned long* out) {
  *out = 0;
  if (heap_block_ == nullptr) return 0;
  SIZE_T block_size = HeapSize(GetProcessHeap(), 0, heap_block_);
  unsigned long slack = m_SlackBytes();
  if (block_size != static_cast<SIZE_T>(-1) && block_size > slack) *out = block_size - slack;
  return 0;
}
