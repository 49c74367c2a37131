// Heaps: HeapCreate, HeapDestroy, GetProcessHeap, HeapAlloc, HeapReAlloc, HeapFree, HeapSize and
// HeapValidate. Each block is one host allocation:
//
//   [BlockHeader: 32 bytes][usable bytes (HeapSize)][spare room][tail guard: 8 bytes of 0xFD]
//                                                   ^ the guard follows the usable bytes at once
//
// The heap keeps the addresses of its live blocks, so a pointer is recognised as a block of the
// heap without reading the memory in front of it, and HeapValidate can walk every block.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>
#include <unordered_set>

#include "host/exception_guard.h"
#include "kstwin/errors.h"
#include "kstwin/kernel.h"

namespace kst {

namespace {

constexpr uint32_t kBlockMark = 0x4B484C42;  // "BLHK"
constexpr uint8_t kGuardByte = 0xFD;
constexpr uint32_t kHeaderGuardWord = 0xFDFDFDFD;
constexpr size_t kTailGuardBytes = 8;
constexpr SIZE_T kPageSize = 4096;
// A fixed-size heap refuses blocks of this size and more, as on Windows.
constexpr SIZE_T kFixedHeapBlockLimit = 0x7FFF8;
// No block can be larger than the user address space.
constexpr SIZE_T kBlockLimit = 0x7FFE0000;

struct BlockHeader {
  uint32_t mark;
  uint32_t owner;      // address of the owning Heap
  uint32_t requested;  // the size asked for
  uint32_t usable;     // requested rounded up to 8: what HeapSize answers
  uint32_t room;       // usable bytes the host allocation holds (>= usable after a shrink)
  uint32_t check;      // a digest of the fields above and the header's address
  uint32_t guard[2];
};
static_assert(sizeof(BlockHeader) == 32, "the header keeps the data 8-byte aligned");

SIZE_T RoundUp(SIZE_T value, SIZE_T unit) {
  return (value + unit - 1) / unit * unit;
}

SIZE_T HostBytes(SIZE_T room) {
  return sizeof(BlockHeader) + room + kTailGuardBytes;
}

uint8_t* DataOf(BlockHeader* header) {
  return reinterpret_cast<uint8_t*>(header + 1);
}

uint32_t CheckWord(const BlockHeader& header) {
  return header.mark ^ (header.owner * 0x9E3779B1u) ^ header.requested ^ (header.usable << 1) ^
         (header.room << 2) ^ static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&header));
}

class Heap {
public:
  explicit Heap(SIZE_T maximum_size) : maximum_size_(maximum_size) {}
  ~Heap() {
    for (uintptr_t address : blocks_) std::free(reinterpret_cast<void*>(address));
  }
  Heap(const Heap&) = delete;
  Heap& operator=(const Heap&) = delete;

  std::mutex& Lock() { return lock_; }

  // The header of a live block of this heap, or nullptr; the memory is not read.
  BlockHeader* FindBlockNoLock(const void* data) const {
    const uintptr_t header = reinterpret_cast<uintptr_t>(data) - sizeof(BlockHeader);
    return blocks_.count(header) ? reinterpret_cast<BlockHeader*>(header) : nullptr;
  }

  bool IsSoundNoLock(const BlockHeader* header) const {
    if (header->mark != kBlockMark || header->owner != Address()) return false;
    if (header->usable != RoundUp(header->requested, 8) || header->usable > header->room) return false;
    if (header->check != CheckWord(*header)) return false;
    if (header->guard[0] != kHeaderGuardWord || header->guard[1] != kHeaderGuardWord) return false;
    const uint8_t* tail = reinterpret_cast<const uint8_t*>(header + 1) + header->usable;
    for (size_t i = 0; i < kTailGuardBytes; ++i) {
      if (tail[i] != kGuardByte) return false;
    }
    return true;
  }

  bool AllSoundNoLock() const {
    for (uintptr_t address : blocks_) {
      if (!IsSoundNoLock(reinterpret_cast<const BlockHeader*>(address))) return false;
    }
    return true;
  }

  // A new block, or nullptr when the size is refused or there is no room.
  void* AllocateNoLock(DWORD flags, SIZE_T bytes) {
    if (!SizeAllowed(bytes)) return nullptr;
    const SIZE_T usable = RoundUp(bytes, 8);
    if (!RoomFor(HostBytes(usable))) return nullptr;
    auto* header = static_cast<BlockHeader*>(std::malloc(HostBytes(usable)));
    if (!header) return nullptr;
    if (!Track(header)) {
      std::free(header);
      return nullptr;
    }
    header->mark = kBlockMark;
    header->owner = Address();
    header->guard[0] = header->guard[1] = kHeaderGuardWord;
    header->room = static_cast<uint32_t>(usable);
    SetSizeNoLock(header, bytes);
    if (flags & HEAP_ZERO_MEMORY) std::memset(DataOf(header), 0, usable);
    bytes_in_use_ += HostBytes(usable);
    return DataOf(header);
  }

  // Resizes a sound live block; nullptr (the block unchanged) when refused.
  void* ReallocateNoLock(BlockHeader* header, DWORD flags, SIZE_T bytes) {
    if (!SizeAllowed(bytes)) return nullptr;
    const SIZE_T old_usable = header->usable;
    const SIZE_T usable = RoundUp(bytes, 8);
    if (usable <= header->room) {
      // Fits the host allocation: stays where it is.
      if ((flags & HEAP_ZERO_MEMORY) && usable > old_usable) {
        std::memset(DataOf(header) + old_usable, 0, usable - old_usable);
      }
      SetSizeNoLock(header, bytes);
      return DataOf(header);
    }
    if (flags & HEAP_REALLOC_IN_PLACE_ONLY) return nullptr;
    const SIZE_T old_host_bytes = HostBytes(header->room);
    if (!RoomFor(HostBytes(usable) - old_host_bytes)) return nullptr;
    // The new block is allocated and tracked before the old one goes, so a failure at any point
    // leaves the old block whole and known.
    auto* moved = static_cast<BlockHeader*>(std::malloc(HostBytes(usable)));
    if (!moved) return nullptr;
    if (!Track(moved)) {
      std::free(moved);
      return nullptr;
    }
    std::memcpy(moved, header, HostBytes(old_usable));
    blocks_.erase(reinterpret_cast<uintptr_t>(header));
    header->mark = 0;
    std::free(header);
    bytes_in_use_ += HostBytes(usable) - old_host_bytes;
    moved->room = static_cast<uint32_t>(usable);
    // NOTE: the old size is the usable one: a caller may have used every byte HeapSize gave it.
    if (flags & HEAP_ZERO_MEMORY) std::memset(DataOf(moved) + old_usable, 0, usable - old_usable);
    SetSizeNoLock(moved, bytes);
    return DataOf(moved);
  }

  void FreeNoLock(BlockHeader* header) {
    blocks_.erase(reinterpret_cast<uintptr_t>(header));
    bytes_in_use_ -= HostBytes(header->room);
    header->mark = 0;  // a stale copy of the pointer no longer looks like a block
    std::free(header);
  }

private:
  uint32_t Address() const { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(this)); }

  bool SizeAllowed(SIZE_T bytes) const {
    if (bytes > kBlockLimit) return false;
    return maximum_size_ == 0 || bytes < kFixedHeapBlockLimit;
  }

  // Adds a host allocation to the live blocks; false when the table cannot grow.
  bool Track(BlockHeader* header) {
    try {
      blocks_.insert(reinterpret_cast<uintptr_t>(header));
      return true;
    } catch (const std::bad_alloc&) {
      return false;
    }
  }

  bool RoomFor(SIZE_T more_host_bytes) const {
    return maximum_size_ == 0 || (bytes_in_use_ + more_host_bytes <= maximum_size_);
  }

  // Sets the block's size, moves the tail guard behind the usable bytes and seals the header.
  static void SetSizeNoLock(BlockHeader* header, SIZE_T bytes) {
    header->requested = static_cast<uint32_t>(bytes);
    header->usable = static_cast<uint32_t>(RoundUp(bytes, 8));
    std::memset(DataOf(header) + header->usable, kGuardByte, kTailGuardBytes);
    header->check = CheckWord(*header);
  }

  std::mutex lock_;
  std::unordered_set<uintptr_t> blocks_;  // addresses of the live blocks' headers
  const SIZE_T maximum_size_;             // 0: the heap grows
  SIZE_T bytes_in_use_ = 0;               // host bytes of the live blocks, headers and guards included
};

struct HeapTable {
  std::mutex lock;
  std::unordered_map<HANDLE, std::shared_ptr<Heap>> heaps;
};

HeapTable& Heaps() {
  // Lives until exit (blocks may be freed by late destructors), and is made in place, so that the
  // first heap call cannot fail for want of memory.
  alignas(HeapTable) static unsigned char storage[sizeof(HeapTable)];
  static HeapTable* table = new (storage) HeapTable;
  return *table;
}

HANDLE RegisterHeap(std::shared_ptr<Heap> heap) {
  HeapTable& table = Heaps();
  const HANDLE handle = heap.get();
  std::lock_guard guard(table.lock);
  table.heaps.emplace(handle, std::move(heap));
  return handle;
}

// The heap behind a handle; shared, so that HeapDestroy in another thread waits for this call.
std::shared_ptr<Heap> FindHeap(HANDLE handle) {
  HeapTable& table = Heaps();
  std::lock_guard guard(table.lock);
  auto found = table.heaps.find(handle);
  return found == table.heaps.end() ? nullptr : found->second;
}

HANDLE ProcessHeapHandle() {
  static const HANDLE handle = RegisterHeap(std::make_shared<Heap>(0));
  return handle;
}

}  // namespace

}  // namespace kst

extern "C" {

// NOTE: nothing is committed ahead (initial_size only has to fit under maximum_size), and the host
// allocator serves the blocks.
KSTWIN_API HANDLE WINAPI HeapCreate(DWORD options, SIZE_T initial_size, SIZE_T maximum_size) {
  if (maximum_size != 0 && initial_size > maximum_size) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const SIZE_T maximum = maximum_size == 0 ? 0 : kst::RoundUp(maximum_size, kst::kPageSize);
  try {
    return kst::RegisterHeap(std::make_shared<kst::Heap>(maximum));
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
}

KSTWIN_API BOOL WINAPI HeapDestroy(HANDLE heap) {
  return kst::host::GuardedCall(FALSE, [&]() -> BOOL {
    if (heap == kst::ProcessHeapHandle()) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    std::shared_ptr<kst::Heap> destroyed;  // released after the table's lock
    {
      kst::HeapTable& table = kst::Heaps();
      std::lock_guard guard(table.lock);
      auto found = table.heaps.find(heap);
      if (found == table.heaps.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
      }
      destroyed = std::move(found->second);
      table.heaps.erase(found);
    }
    return TRUE;
  });
}

KSTWIN_API HANDLE WINAPI GetProcessHeap(void) {
  return kst::host::GuardedCall(static_cast<HANDLE>(nullptr), [&] { return kst::ProcessHeapHandle(); });
}

// NOTE: HEAP_GENERATE_EXCEPTIONS cannot raise anything here (there is no structured exception
// handling); a failure answers NULL as without the flag.
KSTWIN_API LPVOID WINAPI HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes) {
  std::shared_ptr<kst::Heap> target = kst::FindHeap(heap);
  if (!target) return nullptr;
  std::lock_guard guard(target->Lock());
  return target->AllocateNoLock(flags, bytes);
}

KSTWIN_API LPVOID WINAPI HeapReAlloc(HANDLE heap, DWORD flags, LPVOID block, SIZE_T bytes) {
  std::shared_ptr<kst::Heap> target = kst::FindHeap(heap);
  if (!target || !block) return nullptr;
  std::lock_guard guard(target->Lock());
  kst::BlockHeader* header = target->FindBlockNoLock(block);
  if (!header || !target->IsSoundNoLock(header)) return nullptr;
  return target->ReallocateNoLock(header, flags, bytes);
}

// NOTE: Windows leaves a NULL block undefined; NT answers TRUE.
KSTWIN_API BOOL WINAPI HeapFree(HANDLE heap, DWORD flags, LPVOID block) {
  std::shared_ptr<kst::Heap> target = kst::FindHeap(heap);
  if (!target) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!block) return TRUE;
  std::lock_guard guard(target->Lock());
  kst::BlockHeader* header = target->FindBlockNoLock(block);
  if (!header || !target->IsSoundNoLock(header)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  target->FreeNoLock(header);
  return TRUE;
}

// NOTE: rounded up to 8, so it can exceed the size asked for, as on Windows 9x; callers may use
// every byte of it.
KSTWIN_API SIZE_T WINAPI HeapSize(HANDLE heap, DWORD flags, LPCVOID block) {
  std::shared_ptr<kst::Heap> target = kst::FindHeap(heap);
  if (!target) return static_cast<SIZE_T>(-1);
  std::lock_guard guard(target->Lock());
  kst::BlockHeader* header = target->FindBlockNoLock(block);
  if (!header || !target->IsSoundNoLock(header)) return static_cast<SIZE_T>(-1);
  return header->usable;
}

KSTWIN_API BOOL WINAPI HeapValidate(HANDLE heap, DWORD flags, LPCVOID block) {
  std::shared_ptr<kst::Heap> target = kst::FindHeap(heap);
  if (!target) return FALSE;
  std::lock_guard guard(target->Lock());
  if (!block) return target->AllSoundNoLock() ? TRUE : FALSE;
  kst::BlockHeader* header = target->FindBlockNoLock(block);
  return header && target->IsSoundNoLock(header) ? TRUE : FALSE;
}

}  // extern "C"
