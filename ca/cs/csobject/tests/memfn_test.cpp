// The plain memory functions: word and byte parts at every length and misalignment, argument
// order, unsigned comparison, trailing-run scans and the pointer checks.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "kstc9502.h"

namespace {

constexpr unsigned char kSentinel = 0xC3;

// A buffer with sentinel bytes on both sides of the area [offset, offset + n).
struct Guarded {
  explicit Guarded(unsigned long offset) : offset(offset), bytes(64, kSentinel) {}
  unsigned char* Area() { return bytes.data() + 8 + offset; }
  // True when every byte outside [offset, offset + n) still holds the sentinel.
  bool OutsideUntouched(unsigned long n) const {
    for (unsigned long at = 0; at < bytes.size(); ++at) {
      bool inside = at >= 8 + offset && at < 8 + offset + n;
      if (!inside && bytes[at] != kSentinel) return false;
    }
    return true;
  }
  unsigned long offset;
  std::vector<unsigned char> bytes;
};

// Each length from 0 to 13 at each misalignment 0 to 3 covers the word loop and every byte tail.
template <class Check>
void ForEachLengthAndOffset(Check check) {
  for (unsigned long offset = 0; offset < 4; ++offset) {
    for (unsigned long n = 0; n <= 13; ++n) {
      check(offset, n, "offset " + std::to_string(offset) + " n " + std::to_string(n));
    }
  }
}

TEST(PlainMemory, ZeroAndSetWriteExactlyNBytes) {
  ForEachLengthAndOffset([](unsigned long offset, unsigned long n, const std::string& label) {
    Guarded zeroed(offset);
    CSZeroMemory(zeroed.Area(), n);
    for (unsigned long at = 0; at < n; ++at) EXPECT_EQ(zeroed.Area()[at], 0) << label;
    EXPECT_TRUE(zeroed.OutsideUntouched(n)) << label;

    Guarded filled(offset);
    CSSetMemory(filled.Area(), n, 0x5A);
    for (unsigned long at = 0; at < n; ++at) EXPECT_EQ(filled.Area()[at], 0x5A) << label;
    EXPECT_TRUE(filled.OutsideUntouched(n)) << label;
  });
}

TEST(PlainMemory, CopyTakesTheSourceFirst) {
  ForEachLengthAndOffset([](unsigned long offset, unsigned long n, const std::string& label) {
    unsigned char source[16];
    for (int at = 0; at < 16; ++at) source[at] = static_cast<unsigned char>(0x10 + at);
    Guarded target(offset);
    CSCopyMemory(source + (3 - offset), target.Area(), n);
    for (unsigned long at = 0; at < n; ++at) EXPECT_EQ(target.Area()[at], source[3 - offset + at]) << label;
    EXPECT_TRUE(target.OutsideUntouched(n)) << label;
  });
}

TEST(PlainMemory, MoveHandlesOverlapBothWaysAndReturnsTheDestination) {
  struct Case {
    int number;
    int from, to, n;
    const char* expected;
  } const cases[] = {
      {1, 0, 3, 7, "abcabcdefgklmnop"},                                     // destination after the source
      {2, 3, 0, 7, "defghijhijklmnop"},                                     // destination before the source
      {3, 0, 1, 15, "aabcdefghijklmno"}, {4, 5, 5, 4, "abcdefghijklmnop"},  // onto itself
      {5, 2, 9, 0, "abcdefghijklmnop"},                                     // nothing
  };
  for (const Case& test : cases) {
    char text[] = "abcdefghijklmnop";
    void* result = CSMoveMemory(text + test.from, text + test.to, static_cast<unsigned long>(test.n));
    EXPECT_EQ(result, text + test.to) << "case " << test.number;
    EXPECT_STREQ(text, test.expected) << "case " << test.number;
  }
}

TEST(PlainMemory, CompareIsUnsignedAndStopsAtN) {
  struct Case {
    int number;
    std::vector<unsigned char> a, b;
    unsigned long n;
    int expected;
  } const cases[] = {
      {1, {'a', 'b'}, {'a', 'c'}, 2, -1},
      {2, {'a', 'b'}, {'a', 'c'}, 1, 0},
      {3, {'a', 'c'}, {'a', 'b'}, 2, 1},
      {4, {}, {}, 0, 0},
      {5, {0x80}, {0x7F}, 1, 1},  // above 0x7F is larger, as unsigned
      {6, {0x7F}, {0xFF}, 1, -1},
      {7, {1, 2, 3, 4, 5, 6, 7, 8, 9}, {1, 2, 3, 4, 5, 6, 7, 8, 9}, 9, 0},
      {8, {1, 2, 3, 4, 5, 6, 7, 8, 9}, {1, 2, 3, 4, 5, 6, 7, 8, 10}, 9, -1},
      {9, {1, 2, 3, 4, 0xF0, 6}, {1, 2, 3, 4, 5, 0xFF}, 6, 1},
  };
  for (const Case& test : cases) {
    EXPECT_EQ(CSCompareMemory(test.a.data(), test.b.data(), test.n), test.expected) << "case " << test.number;
  }
}

TEST(PlainMemory, FlipOrAndMergeOrCombineExactlyNBytes) {
  ForEachLengthAndOffset([](unsigned long offset, unsigned long n, const std::string& label) {
    unsigned char a[16], b[16];
    for (int at = 0; at < 16; ++at) {
      a[at] = static_cast<unsigned char>(0x11 * at);
      b[at] = static_cast<unsigned char>(0x80 >> (at % 8));
    }
    Guarded flipped(offset);
    CSFlipMemory(flipped.Area(), a, n);
    for (unsigned long at = 0; at < n; ++at) {
      EXPECT_EQ(flipped.Area()[at], static_cast<unsigned char>(~a[at])) << label;
    }
    EXPECT_TRUE(flipped.OutsideUntouched(n)) << label;

    Guarded ored(offset);
    for (unsigned long at = 0; at < n; ++at) ored.Area()[at] = 0x01;
    CSOrMemory(ored.Area(), b, n);
    for (unsigned long at = 0; at < n; ++at) EXPECT_EQ(ored.Area()[at], b[at] | 0x01) << label;
    EXPECT_TRUE(ored.OutsideUntouched(n)) << label;

    Guarded merged(offset);
    for (unsigned long at = 0; at < n; ++at) merged.Area()[at] = 0x02;
    CSMergeOrMemory(merged.Area(), a, b, n);
    for (unsigned long at = 0; at < n; ++at) EXPECT_EQ(merged.Area()[at], a[at] | b[at] | 0x02) << label;
    EXPECT_TRUE(merged.OutsideUntouched(n)) << label;
  });
}

TEST(PlainMemory, TrailingRunScansGiveTheLengthWithoutTheRun) {
  struct Case {
    int number;
    std::vector<unsigned char> bytes;
    unsigned long zeros_expected;
    unsigned long ffs_expected;
  } const cases[] = {
      {1, {1, 0, 0, 0, 0, 0, 0, 0, 0}, 1, 9},
      {2, {0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, 9},
      {3, {}, 0, 0},
      {4, {0xFF, 0xFF, 0x00, 0xFF, 0xFF}, 5, 3},
      {5, {0, 0, 0, 7}, 4, 4},
      {6, {0, 0, 0, 7, 0, 0, 0, 0}, 4, 8},
      {7, {0, 7, 0, 0, 0, 0, 0, 0}, 2, 8},  // inside a whole word, not its top byte
      {8, {7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 1, 13},
      {9, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 8, 0},
      {10, {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 7, 1},
  };
  for (const Case& test : cases) {
    EXPECT_EQ(CSIsAllZeros(test.bytes.data(), static_cast<unsigned long>(test.bytes.size())),
              test.zeros_expected)
        << "case " << test.number;
    EXPECT_EQ(CSIsAllFFs(test.bytes.data(), static_cast<unsigned long>(test.bytes.size())), test.ffs_expected)
        << "case " << test.number;
  }
}

TEST(PlainMemory, TrailingRunScanAtEveryPosition) {
  for (unsigned long n = 1; n <= 13; ++n) {
    for (unsigned long last = 0; last < n; ++last) {
      std::vector<unsigned char> bytes(n, 0);
      bytes[last] = 0x40;
      EXPECT_EQ(CSIsAllZeros(bytes.data(), n), last + 1) << "n " << n << " last " << last;
    }
  }
}

TEST(PlainMemory, AddressArithmetic) {
  EXPECT_EQ(CSBytesLeftInSeg(nullptr), 0ul);
  EXPECT_EQ(CSBytesLeftInSeg(reinterpret_cast<void*>(0xFFFFFFFFul)), 1ul);
  EXPECT_EQ(CSBytesLeftInSeg(reinterpret_cast<void*>(0x00001000ul)), 0xFFFFF000ul);
  EXPECT_EQ(CSBytesLeftInSeg(reinterpret_cast<void*>(0x80000000ul)), 0x80000000ul);

  unsigned char bytes[32];
  EXPECT_EQ(CSMakeNormalPointer(bytes + 10, 12, 0xDEADBEEFul), bytes + 22);
  EXPECT_EQ(CSMakeNormalPointer(bytes + 10, -10, 0), bytes);
}

TEST(PlainMemory, PointerChecks) {
  static const char read_only_text[] = "constant text";
  unsigned char writable[16] = {};
  struct Case {
    int number;
    const void* p;
    unsigned long n;
    int readable, writable;
  } const cases[] = {
      {1, nullptr, 4, 0, 0},
      {2, nullptr, 0, 0, 0},  // NULL is refused before any probe
      {3, writable, sizeof writable, 1, 1},
      {4, read_only_text, sizeof read_only_text, 1, 0},
      {5, writable, 0, 1, 1},
  };
  for (const Case& test : cases) {
    EXPECT_EQ(CSIsValidReadPtr(test.p, test.n), test.readable) << "case " << test.number;
    EXPECT_EQ(CSIsValidWritePtr(test.p, test.n), test.writable) << "case " << test.number;
  }
}

}  // namespace
