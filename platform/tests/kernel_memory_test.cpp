// Conformance of the pointer probes (IsBadReadPtr, IsBadWritePtr, IsBadStringPtrA) on pages of
// known access, and of GlobalMemoryStatus.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>

#include "kstwin/kernel.h"

namespace {

constexpr DWORD kSentinelError = 0xdeadbeef;
constexpr size_t kPage = 4096;

constexpr const char* kIsBadDoc = "learn.microsoft.com IsBadReadPtr/IsBadWritePtr";
constexpr const char* kSizeZeroDoc = "IsBadReadPtr: a size of 0 answers zero (not bad)";

// Four neighbouring pages: read-write, read-only, no access, and one unmapped again.
class KernelMemoryProbeTest : public ::testing::Test {
protected:
  void SetUp() override {
    void* area = mmap(nullptr, 4 * kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(area, MAP_FAILED);
    base_ = static_cast<char*>(area);
    std::memset(base_, 'x', 3 * kPage);
    // A string without its terminator at the end of each of the first two pages.
    std::memcpy(base_ + kPage - 2, "ab", 2);      // continues into the read-only page
    std::memcpy(base_ + 2 * kPage - 2, "cd", 2);  // runs into the page without access
    base_[kPage + 10] = '\0';                     // the terminator of the first, in the read-only page
    ASSERT_EQ(mprotect(ReadOnly(), kPage, PROT_READ), 0);
    ASSERT_EQ(mprotect(NoAccess(), kPage, PROT_NONE), 0);
    ASSERT_EQ(munmap(Unmapped(), kPage), 0);
  }
  void TearDown() override { munmap(base_, 3 * kPage); }

  char* ReadWrite() const { return base_; }
  char* ReadOnly() const { return base_ + kPage; }
  char* NoAccess() const { return base_ + 2 * kPage; }
  char* Unmapped() const { return base_ + 3 * kPage; }

  char* base_ = nullptr;
};

TEST_F(KernelMemoryProbeTest, ReadAndWriteProbes) {
  static const char kLiteral[] = "read-only data";
  int on_stack = 0;
  struct Case {
    int number;
    const void* address;
    UINT_PTR bytes;
    BOOL bad_read;
    BOOL bad_write;
    const char* source;
  };
  const Case cases[] = {
      {1, nullptr, 0, FALSE, FALSE, kSizeZeroDoc},
      {2, nullptr, 1, TRUE, TRUE, "NULL with a size is bad"},
      {3, Unmapped(), 0, FALSE, FALSE, kSizeZeroDoc},
      {4, ReadWrite(), kPage, FALSE, FALSE, kIsBadDoc},
      {5, ReadOnly(), kPage, FALSE, TRUE, kIsBadDoc},
      {6, ReadWrite() + kPage - 1, 2, FALSE, TRUE, "the last byte crosses into the read-only page"},
      {7, ReadWrite(), 2 * kPage, FALSE, TRUE, "two pages, one of them read-only"},
      {8, ReadOnly() + kPage - 1, 2, TRUE, TRUE, "one byte reaches the page without access"},
      {9, NoAccess(), 1, TRUE, TRUE, kIsBadDoc},
      {10, Unmapped(), 1, TRUE, TRUE, "a page unmapped again"},
      {11, Unmapped() - 1, 2, TRUE, TRUE, "the range ends in the unmapped page"},
      {12, reinterpret_cast<const void*>(0xFFFFF000u), 0x2000, TRUE, TRUE, "a range that wraps around"},
      {13, ReadWrite(), 4 * kPage, TRUE, TRUE, "all four pages, the last one unmapped"},
      {14, &on_stack, sizeof on_stack, FALSE, FALSE, "the stack"},
      {15, kLiteral, sizeof kLiteral, FALSE, TRUE, "constant data of the program"},
  };
  for (const Case& c : cases) {
    SetLastError(kSentinelError);
    EXPECT_EQ(IsBadReadPtr(c.address, c.bytes), c.bad_read)
        << "case " << c.number << " read (" << c.source << ")";
    EXPECT_EQ(IsBadWritePtr(const_cast<void*>(c.address), c.bytes), c.bad_write)
        << "case " << c.number << " write (" << c.source << ")";
    EXPECT_EQ(GetLastError(), kSentinelError) << "case " << c.number << ": the probes set no error";
  }
}

TEST_F(KernelMemoryProbeTest, StringProbe) {
  struct Case {
    int number;
    const char* text;
    UINT_PTR max_characters;
    BOOL bad;
    const char* source;
  };
  const Case cases[] = {
      {1, "a terminated string", 100, FALSE, "learn.microsoft.com IsBadStringPtrA"},
      {2, "a terminated string", 0xFFFFFFFFu, FALSE, "the terminator ends the check, whatever the limit"},
      {3, nullptr, 0, FALSE, "IsBadStringPtrA: a limit of 0 answers zero"},
      {4, nullptr, 5, TRUE, "NULL with a limit is bad"},
      {5, ReadWrite() + kPage - 2, 100, FALSE, "runs on into the read-only page, which holds its terminator"},
      {6, ReadOnly() + kPage - 2, 2, FALSE, "no terminator, but the limit is reached on readable bytes"},
      {7, ReadOnly() + kPage - 2, 3, TRUE, "the third character would lie in the page without access"},
      {8, ReadOnly() + kPage - 2, 0xFFFFFFFFu, TRUE, "no terminator before the page without access"},
      {9, Unmapped(), 1, TRUE, "an unmapped page"},
      {10, NoAccess(), 1, TRUE, "a page without access"},
  };
  for (const Case& c : cases) {
    SetLastError(kSentinelError);
    EXPECT_EQ(IsBadStringPtrA(c.text, c.max_characters), c.bad)
        << "case " << c.number << " (" << c.source << ")";
    EXPECT_EQ(GetLastError(), kSentinelError) << "case " << c.number << ": the probe sets no error";
  }
}

// Long ranges are looked up differently from short ones (see the probes): the same answers for
// a range of many pages whose last page lacks an access.
TEST(KernelMemoryLongRangeTest, ProbesOfManyPagesGiveTheSameAnswers) {
  constexpr size_t kPages = 80;
  char* area = static_cast<char*>(
      mmap(nullptr, (kPages + 1) * kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(area, MAP_FAILED);
  char* read_only = area + (kPages - 2) * kPage;
  char* no_access = area + (kPages - 1) * kPage;
  ASSERT_EQ(mprotect(read_only, kPage, PROT_READ), 0);
  ASSERT_EQ(mprotect(no_access, kPage, PROT_NONE), 0);
  ASSERT_EQ(munmap(area + kPages * kPage, kPage), 0);
  struct Case {
    int number;
    size_t pages;  // from the start of the area
    BOOL bad_read;
    BOOL bad_write;
  };
  const Case cases[] = {
      {1, kPages - 2, FALSE, FALSE},  // read-write pages only
      {2, kPages - 1, FALSE, TRUE},   // ends in the read-only page
      {3, kPages, TRUE, TRUE},        // ends in the page without access
      {4, kPages + 1, TRUE, TRUE},    // ends in the page unmapped again
  };
  for (const Case& c : cases) {
    for (size_t skipped : {size_t{0}, c.pages - 2, c.pages - 40}) {  // long and short ranges
      char* from = area + skipped * kPage;
      const UINT_PTR bytes = (c.pages - skipped) * kPage;
      EXPECT_EQ(IsBadReadPtr(from, bytes), c.bad_read) << "case " << c.number << ", " << bytes << " bytes";
      EXPECT_EQ(IsBadWritePtr(from, bytes), c.bad_write) << "case " << c.number << ", " << bytes << " bytes";
    }
  }
  munmap(area, kPages * kPage);
}

// Windows probes a page for writing by writing it; here the probe changes no byte, also while
// another thread writes the same word (a probe that wrote back what it had read would lose some
// of the other thread's increments).
TEST(KernelMemoryLongRangeTest, WriteProbesLoseNoWriteOfAnotherThread) {
  alignas(4096) static volatile long counter = 0;
  constexpr long kIncrements = 200000;
  std::atomic<bool> done{false};
  std::thread prober([&] {
    while (!done.load()) EXPECT_FALSE(IsBadWritePtr(const_cast<long*>(&counter), sizeof counter));
  });
  for (long i = 0; i < kIncrements; ++i) {
    __atomic_fetch_add(&counter, 1, __ATOMIC_RELAXED);
  }
  done = true;
  prober.join();
  EXPECT_EQ(counter, kIncrements);
}

TEST(KernelMemoryTest, GlobalMemoryStatusReportsHostAndAddressSpace) {
  MEMORYSTATUS status;
  std::memset(&status, 0xAB, sizeof status);
  SetLastError(kSentinelError);
  GlobalMemoryStatus(&status);
  EXPECT_EQ(GetLastError(), kSentinelError);
  EXPECT_EQ(status.dwLength, 32u) << "learn.microsoft.com MEMORYSTATUS: the function sets dwLength";
  EXPECT_LE(status.dwMemoryLoad, 100u);
  const uint64_t host_physical = static_cast<uint64_t>(sysconf(_SC_PHYS_PAGES)) * sysconf(_SC_PAGESIZE);
  EXPECT_EQ(status.dwTotalPhys, static_cast<SIZE_T>(std::min<uint64_t>(host_physical, 0x7FFFFFFF)))
      << "the host's memory, capped as a 32-bit program that is not large-address aware sees it";
  EXPECT_LE(status.dwAvailPhys, status.dwTotalPhys);
  EXPECT_GE(status.dwTotalPageFile, status.dwTotalPhys) << "the page file counts memory and swap";
  EXPECT_LE(status.dwAvailPageFile, status.dwTotalPageFile);
  EXPECT_EQ(status.dwTotalVirtual, 0x7FFE0000u)
      << "2 GB less 128 KB, the user address space of 32-bit Windows";
  EXPECT_LT(status.dwAvailVirtual, status.dwTotalVirtual) << "the program itself takes some";
  EXPECT_GT(status.dwAvailVirtual, 0u);

  // Required by the system: the available address space follows what the process maps.
  const size_t mapped_bytes = 64u << 20;
  void* area = mmap(nullptr, mapped_bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(area, MAP_FAILED);
  MEMORYSTATUS with_mapping;
  GlobalMemoryStatus(&with_mapping);
  munmap(area, mapped_bytes);
  EXPECT_GE(status.dwAvailVirtual - with_mapping.dwAvailVirtual, mapped_bytes - (1u << 20))
      << "before " << status.dwAvailVirtual << ", with 64 MB mapped " << with_mapping.dwAvailVirtual;

  GlobalMemoryStatus(nullptr);  // writes nothing, does not fault
}

}  // namespace
