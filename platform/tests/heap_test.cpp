// Conformance of the heap functions: HeapCreate, HeapDestroy, GetProcessHeap, HeapAlloc,
// HeapReAlloc, HeapFree, HeapSize and HeapValidate, damaged blocks included.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "kstwin/kernel.h"

namespace {

constexpr DWORD kSentinelError = 0xdeadbeef;
constexpr SIZE_T kFailedSize = static_cast<SIZE_T>(-1);

constexpr const char* kAllocDoc =
    "learn.microsoft.com HeapAlloc: fails with NULL and does not call SetLastError";
constexpr const char* kSizeDoc = "learn.microsoft.com HeapSize: (SIZE_T)-1 on failure, no SetLastError";
constexpr const char* kFreeDoc = "learn.microsoft.com HeapFree: zero on failure, GetLastError tells why";
constexpr const char* kReAllocDoc = "learn.microsoft.com HeapReAlloc";
constexpr const char* kRounding = "required by the system: HeapSize >= the size asked (rounded up to 8)";

SIZE_T RoundedUp(SIZE_T bytes) {
  return (bytes + 7) / 8 * 8;
}

// A private heap for one test, destroyed with it.
class PrivateHeap {
public:
  explicit PrivateHeap(SIZE_T maximum_size = 0) : handle_(HeapCreate(0, 0, maximum_size)) {}
  ~PrivateHeap() {
    if (handle_) HeapDestroy(handle_);
  }
  PrivateHeap(const PrivateHeap&) = delete;
  PrivateHeap& operator=(const PrivateHeap&) = delete;
  HANDLE Get() const { return handle_; }

private:
  HANDLE handle_;
};

TEST(HeapTest, AllocateSizesAndZeroing) {
  struct Case {
    int number;
    SIZE_T bytes;
    DWORD flags;
    const char* source;
  };
  const Case cases[] = {
      {1, 0, 0, "HeapAlloc: a block of 0 bytes is a valid, distinct block"},
      {2, 1, 0, kRounding},
      {3, 7, HEAP_ZERO_MEMORY, "HeapAlloc: HEAP_ZERO_MEMORY clears the block"},
      {4, 8, 0, kRounding},
      {5, 9, HEAP_ZERO_MEMORY, kRounding},
      {6, 100, 0, kRounding},
      {7, 4096, HEAP_ZERO_MEMORY, kRounding},
      {8, 1000000, HEAP_ZERO_MEMORY, "a growable heap serves large blocks"},
  };
  const HANDLE heap = GetProcessHeap();
  ASSERT_NE(heap, nullptr);
  EXPECT_EQ(GetProcessHeap(), heap) << "the process heap is always the same";
  for (const Case& c : cases) {
    SetLastError(kSentinelError);
    auto* block = static_cast<BYTE*>(HeapAlloc(heap, c.flags, c.bytes));
    ASSERT_NE(block, nullptr) << "case " << c.number << " (" << c.source << ")";
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 8, 0u) << "case " << c.number << ": 8-byte aligned";
    const SIZE_T size = HeapSize(heap, 0, block);
    EXPECT_EQ(size, RoundedUp(c.bytes)) << "case " << c.number << " (" << kRounding << ")";
    if (c.flags & HEAP_ZERO_MEMORY) {
      for (SIZE_T i = 0; i < size; ++i) ASSERT_EQ(block[i], 0) << "case " << c.number << ": byte " << i;
    }
    std::memset(block, 0x5A, size);  // every byte HeapSize gave may be used
    EXPECT_TRUE(HeapValidate(heap, 0, block))
        << "case " << c.number << ": using all of HeapSize is no damage";
    EXPECT_TRUE(HeapFree(heap, 0, block)) << "case " << c.number;
    EXPECT_EQ(GetLastError(), kSentinelError) << "case " << c.number << ": success changes no error";
  }
  EXPECT_TRUE(HeapValidate(heap, 0, nullptr)) << "the whole process heap is sound";
}

TEST(HeapTest, ReAllocateKeepsContentAndHonoursFlags) {
  struct Case {
    int number;
    SIZE_T first_size;
    SIZE_T shrink_to;  // 0: no shrink before the resize
    DWORD flags;
    SIZE_T new_size;
    bool succeeds;
    bool same_address;  // checked when true
    const char* source;
  };
  const Case cases[] = {
      {1, 20, 0, 0, 100, true, false, "HeapReAlloc: a larger block, the content kept"},
      {2, 20, 0, HEAP_ZERO_MEMORY, 100, true, false, "HEAP_ZERO_MEMORY: the bytes beyond the old size are 0"},
      {3, 100, 0, 0, 10, true, true, "a smaller block stays where it is"},
      {4, 20, 0, HEAP_REALLOC_IN_PLACE_ONLY, 100000, false, true,
       "HEAP_REALLOC_IN_PLACE_ONLY: fails when the block cannot grow where it is, leaving it unchanged"},
      {5, 100, 0, HEAP_REALLOC_IN_PLACE_ONLY, 40, true, true, "shrinking in place"},
      {6, 100, 10, HEAP_REALLOC_IN_PLACE_ONLY | HEAP_ZERO_MEMORY, 100, true, true,
       "growing back into the room of an earlier shrink, cleared beyond the old size"},
      {7, 20, 0, 0, 0, true, false, "a block of 0 bytes"},
  };
  PrivateHeap heap;
  ASSERT_NE(heap.Get(), nullptr);
  for (const Case& c : cases) {
    auto* block = static_cast<BYTE*>(HeapAlloc(heap.Get(), 0, c.first_size));
    ASSERT_NE(block, nullptr) << "case " << c.number;
    for (SIZE_T i = 0; i < c.first_size; ++i) block[i] = static_cast<BYTE>(i + 1);
    if (c.shrink_to) {
      ASSERT_EQ(HeapReAlloc(heap.Get(), 0, block, c.shrink_to), block) << "case " << c.number;
    }
    const SIZE_T old_size = HeapSize(heap.Get(), 0, block);
    SetLastError(kSentinelError);
    auto* resized = static_cast<BYTE*>(HeapReAlloc(heap.Get(), c.flags, block, c.new_size));
    EXPECT_EQ(GetLastError(), kSentinelError) << "case " << c.number << " (" << kReAllocDoc << ")";
    if (!c.succeeds) {
      EXPECT_EQ(resized, nullptr) << "case " << c.number << " (" << c.source << ")";
      EXPECT_EQ(HeapSize(heap.Get(), 0, block), old_size)
          << "case " << c.number << ": the old block is whole";
      EXPECT_TRUE(HeapValidate(heap.Get(), 0, block)) << "case " << c.number;
      for (SIZE_T i = 0; i < c.first_size; ++i)
        ASSERT_EQ(block[i], i + 1) << "case " << c.number << " byte " << i;
      HeapFree(heap.Get(), 0, block);
      continue;
    }
    ASSERT_NE(resized, nullptr) << "case " << c.number << " (" << c.source << ")";
    if (c.same_address) {
      EXPECT_EQ(resized, block) << "case " << c.number << " (" << c.source << ")";
    }
    EXPECT_EQ(HeapSize(heap.Get(), 0, resized), RoundedUp(c.new_size)) << "case " << c.number;
    const SIZE_T kept = std::min(c.new_size, c.shrink_to ? c.shrink_to : c.first_size);
    for (SIZE_T i = 0; i < kept; ++i)
      ASSERT_EQ(resized[i], i + 1) << "case " << c.number << ": kept byte " << i;
    if (c.flags & HEAP_ZERO_MEMORY) {
      for (SIZE_T i = old_size; i < RoundedUp(c.new_size); ++i) {
        ASSERT_EQ(resized[i], 0) << "case " << c.number << ": cleared byte " << i;
      }
    }
    EXPECT_TRUE(HeapValidate(heap.Get(), 0, resized)) << "case " << c.number;
    EXPECT_TRUE(HeapFree(heap.Get(), 0, resized)) << "case " << c.number;
  }
  EXPECT_TRUE(HeapValidate(heap.Get(), 0, nullptr));
}

TEST(HeapTest, PointersThatAreNoBlocksOfTheHeap) {
  PrivateHeap heap;
  PrivateHeap other_heap;
  auto* block = static_cast<BYTE*>(HeapAlloc(heap.Get(), 0, 32));
  auto* foreign_block = static_cast<BYTE*>(HeapAlloc(other_heap.Get(), 0, 32));
  auto* freed = static_cast<BYTE*>(HeapAlloc(heap.Get(), 0, 32));
  ASSERT_TRUE(block && foreign_block && freed);
  ASSERT_TRUE(HeapFree(heap.Get(), 0, freed));
  BYTE on_stack[64] = {};
  const HANDLE not_a_heap = reinterpret_cast<HANDLE>(on_stack);

  struct Case {
    int number;
    HANDLE heap;
    void* block;
    const char* source;
  };
  const Case cases[] = {
      {1, heap.Get(), on_stack + 32, "memory that no heap gave out"},
      {2, heap.Get(), foreign_block, "a block of another heap"},
      {3, heap.Get(), freed, "a block already freed"},
      {4, heap.Get(), block + 8, "a pointer into a block"},
      {5, not_a_heap, block, "a handle that is not a heap"},
      {6, nullptr, block, "no heap"},
  };
  for (const Case& c : cases) {
    const bool bad_heap = c.heap != heap.Get();
    SetLastError(kSentinelError);
    EXPECT_EQ(HeapSize(c.heap, 0, c.block), kFailedSize) << "case " << c.number << " (" << c.source << ")";
    EXPECT_FALSE(HeapValidate(c.heap, 0, c.block)) << "case " << c.number << " (" << c.source << ")";
    EXPECT_EQ(HeapReAlloc(c.heap, 0, c.block, 64), nullptr) << "case " << c.number << " (" << c.source << ")";
    EXPECT_EQ(GetLastError(), kSentinelError) << "case " << c.number << " (" << kSizeDoc << ")";
    EXPECT_FALSE(HeapFree(c.heap, 0, c.block)) << "case " << c.number << " (" << c.source << ")";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(bad_heap ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER))
        << "case " << c.number << " (" << kFreeDoc << ")";
  }
  EXPECT_EQ(HeapAlloc(not_a_heap, 0, 8), nullptr) << kAllocDoc;
  SetLastError(kSentinelError);
  EXPECT_TRUE(HeapFree(heap.Get(), 0, nullptr)) << "NT answers TRUE for a NULL block";
  EXPECT_EQ(GetLastError(), kSentinelError);
  EXPECT_TRUE(HeapValidate(heap.Get(), 0, nullptr)) << "none of the bad calls hurt the heap";
  EXPECT_TRUE(HeapValidate(heap.Get(), 0, block));
  EXPECT_EQ(HeapSize(other_heap.Get(), 0, foreign_block), 32u);
}

TEST(HeapTest, ValidateFindsDamagedBlocks) {
  struct Case {
    int number;
    long offset;  // from the start of the middle block's data; at HeapSize or beyond: past its end
    bool from_end;
    bool damages;
    const char* source;
  };
  const Case cases[] = {
      {1, 0, true, true, "one byte written past the usable size"},
      {2, 7, true, true, "a byte a little further past the end"},
      {3, -1, false, true, "one byte written before the block"},
      {4, -24, false, true, "the heap's own bookkeeping in front of the block overwritten"},
      {5, 12, false, false, "bytes beyond the size asked but within HeapSize belong to the caller"},
  };
  for (const Case& c : cases) {
    PrivateHeap heap;
    auto* first = static_cast<BYTE*>(HeapAlloc(heap.Get(), 0, 10));
    auto* middle = static_cast<BYTE*>(HeapAlloc(heap.Get(), 0, 10));
    auto* last = static_cast<BYTE*>(HeapAlloc(heap.Get(), 0, 10));
    ASSERT_TRUE(first && middle && last) << "case " << c.number;
    ASSERT_TRUE(HeapValidate(heap.Get(), 0, nullptr)) << "case " << c.number << ": sound before the damage";
    const SIZE_T usable = HeapSize(heap.Get(), 0, middle);
    BYTE* target = middle + (c.from_end ? static_cast<long>(usable) : 0) + c.offset;
    const BYTE saved = *target;
    *target = static_cast<BYTE>(saved ^ 0x55);

    SetLastError(kSentinelError);
    EXPECT_EQ(HeapValidate(heap.Get(), 0, nullptr), c.damages ? FALSE : TRUE)
        << "case " << c.number << " (" << c.source << "): the whole heap";
    EXPECT_EQ(HeapValidate(heap.Get(), 0, middle), c.damages ? FALSE : TRUE)
        << "case " << c.number << " (" << c.source << "): the damaged block";
    EXPECT_TRUE(HeapValidate(heap.Get(), 0, first)) << "case " << c.number << ": its neighbours are sound";
    EXPECT_TRUE(HeapValidate(heap.Get(), 0, last)) << "case " << c.number;
    EXPECT_EQ(GetLastError(), kSentinelError)
        << "case " << c.number << " (learn.microsoft.com HeapValidate: does not set the last error)";
    if (c.damages) {
      EXPECT_EQ(HeapSize(heap.Get(), 0, middle), kFailedSize) << "case " << c.number << ": a damaged block";
      EXPECT_EQ(HeapReAlloc(heap.Get(), 0, middle, 100), nullptr) << "case " << c.number;
      EXPECT_FALSE(HeapFree(heap.Get(), 0, middle)) << "case " << c.number << ": kept for the report";
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << "case " << c.number;
    }
    // Repaired, the block is sound again: the check looks at the memory, it does not remember.
    *target = saved;
    EXPECT_TRUE(HeapValidate(heap.Get(), 0, nullptr)) << "case " << c.number << ": repaired";
    EXPECT_TRUE(HeapFree(heap.Get(), 0, middle)) << "case " << c.number;
  }
}

TEST(HeapTest, FixedSizeHeapsAndDestruction) {
  SetLastError(kSentinelError);
  EXPECT_EQ(HeapCreate(0, 0x20000, 0x10000), nullptr) << "learn.microsoft.com HeapCreate: initial < maximum";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

  const HANDLE fixed = HeapCreate(HEAP_NO_SERIALIZE, 0, 0x10000);
  ASSERT_NE(fixed, nullptr);
  struct Case {
    int number;
    SIZE_T bytes;
    bool succeeds;
    const char* source;
  };
  // Cases run in order on the same 64 KB heap.
  const Case cases[] = {
      {1, 0x7FFF8, false, "HeapAlloc: a fixed-size heap refuses blocks of 0x7FFF8 bytes and more"},
      {2, 40000, true, "fits"},
      {3, 40000, false, "HeapCreate: a fixed-size heap cannot grow beyond its maximum"},
      {4, 20000, true, "what is left still serves a smaller block"},
  };
  for (const Case& c : cases) {
    SetLastError(kSentinelError);
    void* block = HeapAlloc(fixed, 0, c.bytes);
    EXPECT_EQ(block != nullptr, c.succeeds) << "case " << c.number << " (" << c.source << ")";
    EXPECT_EQ(GetLastError(), kSentinelError) << "case " << c.number << " (" << kAllocDoc << ")";
  }
  EXPECT_TRUE(HeapValidate(fixed, 0, nullptr));

  SetLastError(kSentinelError);
  EXPECT_TRUE(HeapDestroy(fixed)) << "destroys the heap with the blocks still in it";
  EXPECT_EQ(GetLastError(), kSentinelError);
  EXPECT_EQ(HeapAlloc(fixed, 0, 8), nullptr) << "the handle is gone";
  EXPECT_FALSE(HeapDestroy(fixed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  SetLastError(kSentinelError);
  EXPECT_FALSE(HeapDestroy(GetProcessHeap())) << "the process heap lives as long as the process";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  void* still_works = HeapAlloc(GetProcessHeap(), 0, 8);
  EXPECT_NE(still_works, nullptr);
  HeapFree(GetProcessHeap(), 0, still_works);
}

TEST(HeapTest, ThreadsShareOneHeap) {
  PrivateHeap heap;
  constexpr int kThreads = 4;
  constexpr int kRounds = 2000;
  std::vector<std::thread> threads;
  std::vector<int> failures(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::vector<BYTE*> held;
      for (int round = 0; round < kRounds; ++round) {
        const SIZE_T bytes = static_cast<SIZE_T>(1 + (round * 37 + t) % 300);
        auto* block = static_cast<BYTE*>(HeapAlloc(heap.Get(), 0, bytes));
        if (!block) {
          ++failures[t];
          continue;
        }
        std::memset(block, t, bytes);
        held.push_back(block);
        if (round % 3 == 0) {
          block = static_cast<BYTE*>(HeapReAlloc(heap.Get(), 0, held.back(), bytes * 2));
          if (block) held.back() = block;
        }
        if (held.size() > 16) {
          if (!HeapFree(heap.Get(), 0, held.front())) ++failures[t];
          held.erase(held.begin());
        }
      }
      for (BYTE* block : held) {
        if (block[0] != t || !HeapFree(heap.Get(), 0, block)) ++failures[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
  EXPECT_TRUE(HeapValidate(heap.Get(), 0, nullptr)) << "required by the system: the heap is serialized";
}

}  // namespace
