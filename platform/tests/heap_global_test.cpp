// Conformance of the global and local memory objects: GlobalAlloc, GlobalLock, GlobalUnlock,
// GlobalSize, GlobalFree and their Local forms.
#include <gtest/gtest.h>

#include <cstring>

#include "kstwin/kernel.h"

namespace {

constexpr DWORD kSentinelError = 0xdeadbeef;
constexpr const char* kUnlockDoc = "learn.microsoft.com GlobalUnlock";

struct MemoryFamily {
  const char* name;
  HGLOBAL(WINAPI* allocate)(UINT, SIZE_T);
  HGLOBAL(WINAPI* free)(HGLOBAL);
  LPVOID(WINAPI* lock)(HGLOBAL);
  BOOL(WINAPI* unlock)(HGLOBAL);
  SIZE_T(WINAPI* size)(HGLOBAL);
};

const MemoryFamily kFamilies[] = {
    {"Global", GlobalAlloc, GlobalFree, GlobalLock, GlobalUnlock, GlobalSize},
    {"Local", LocalAlloc, LocalFree, LocalLock, LocalUnlock, LocalSize},
};

TEST(HeapGlobalTest, FixedObjectsAreTheirAddress) {
  for (const MemoryFamily& family : kFamilies) {
    SetLastError(kSentinelError);
    const HGLOBAL memory = family.allocate(GPTR, 50);
    ASSERT_NE(memory, nullptr) << family.name;
    auto* data = static_cast<BYTE*>(family.lock(memory));
    EXPECT_EQ(data, memory) << family.name
                            << ": learn.microsoft.com GlobalAlloc: GMEM_FIXED returns a pointer";
    EXPECT_GE(family.size(memory), 50u) << family.name;
    for (int i = 0; i < 50; ++i) ASSERT_EQ(data[i], 0) << family.name << ": GMEM_ZEROINIT, byte " << i;
    EXPECT_TRUE(family.unlock(memory))
        << family.name << ": " << kUnlockDoc << " answers TRUE for fixed memory";
    EXPECT_EQ(GetLastError(), kSentinelError) << family.name;
    EXPECT_EQ(family.free(memory), nullptr) << family.name << ": NULL on success";
    EXPECT_EQ(GetLastError(), kSentinelError) << family.name;
  }
}

TEST(HeapGlobalTest, MoveableObjectsCountTheirLocks) {
  for (const MemoryFamily& family : kFamilies) {
    const HGLOBAL memory = family.allocate(GHND, 100);
    ASSERT_NE(memory, nullptr) << family.name;
    EXPECT_GE(family.size(memory), 100u) << family.name;
    struct Step {
      int number;
      bool lock;  // else unlock
      BOOL unlock_result;
      DWORD last_error;
      const char* source;
    };
    const Step steps[] = {
        {1, true, TRUE, kSentinelError, "GlobalLock raises the count"},
        {2, true, TRUE, kSentinelError, "a second lock"},
        {3, false, TRUE, kSentinelError, "GlobalUnlock: still locked, nonzero"},
        {4, false, FALSE, NO_ERROR, "GlobalUnlock: unlocked now, zero with NO_ERROR"},
        {5, false, FALSE, ERROR_NOT_LOCKED, "GlobalUnlock: already unlocked, ERROR_NOT_LOCKED"},
    };
    void* first_address = nullptr;
    for (const Step& step : steps) {
      SetLastError(kSentinelError);
      if (step.lock) {
        void* data = family.lock(memory);
        ASSERT_NE(data, nullptr) << family.name << " step " << step.number;
        EXPECT_NE(data, memory) << family.name << ": a moveable handle is not the address";
        if (first_address) {
          EXPECT_EQ(data, first_address) << family.name << " step " << step.number;
        }
        first_address = data;
        if (step.number == 1) {
          for (int i = 0; i < 100; ++i)
            ASSERT_EQ(static_cast<BYTE*>(data)[i], 0) << family.name << " byte " << i;
        }
      } else {
        EXPECT_EQ(family.unlock(memory), step.unlock_result)
            << family.name << " step " << step.number << " (" << kUnlockDoc << ": " << step.source << ")";
      }
      EXPECT_EQ(GetLastError(), step.last_error)
          << family.name << " step " << step.number << " (" << step.source << ")";
    }
    ASSERT_NE(family.lock(memory), nullptr);
    EXPECT_EQ(family.free(memory), nullptr) << family.name << ": GlobalFree frees a locked object too";
  }
}

TEST(HeapGlobalTest, HandlesThatAreNoMemoryObjects) {
  BYTE on_stack[16] = {};
  const HGLOBAL stale = GlobalAlloc(GMEM_MOVEABLE, 8);
  ASSERT_NE(stale, nullptr);
  ASSERT_EQ(GlobalFree(stale), nullptr);
  struct Case {
    int number;
    HGLOBAL memory;
    const char* source;
  };
  const Case cases[] = {
      {1, reinterpret_cast<HGLOBAL>(on_stack), "memory no allocation gave out"},
      {2, stale, "a moveable object already freed"},
  };
  for (const MemoryFamily& family : kFamilies) {
    for (const Case& c : cases) {
      SetLastError(kSentinelError);
      EXPECT_EQ(family.lock(c.memory), nullptr)
          << family.name << " case " << c.number << " (" << c.source << ")";
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE))
          << family.name << " case " << c.number;
      SetLastError(kSentinelError);
      EXPECT_FALSE(family.unlock(c.memory)) << family.name << " case " << c.number;
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE))
          << family.name << " case " << c.number;
      SetLastError(kSentinelError);
      EXPECT_EQ(family.size(c.memory), 0u) << family.name << " case " << c.number;
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE))
          << family.name << " case " << c.number;
      SetLastError(kSentinelError);
      EXPECT_EQ(family.free(c.memory), c.memory)
          << family.name << " case " << c.number
          << ": learn.microsoft.com GlobalFree returns the handle on failure";
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE))
          << family.name << " case " << c.number;
    }
    EXPECT_EQ(family.free(nullptr), nullptr) << family.name << ": freeing NULL does nothing";
  }
}

TEST(HeapGlobalTest, MoveableObjectOfNoBytesIsDiscarded) {
  const HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, 0);
  ASSERT_NE(memory, nullptr)
      << "learn.microsoft.com GlobalAlloc: 0 bytes with GMEM_MOVEABLE gives a discarded object";
  SetLastError(kSentinelError);
  EXPECT_EQ(GlobalLock(memory), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DISCARDED));
  EXPECT_EQ(GlobalSize(memory), 0u);
  EXPECT_EQ(GlobalFree(memory), nullptr);
}

}  // namespace
