// The converters between char and iChar, including destinations that cannot be written.
// Writability is asked of IsBadWritePtr, so the tests place destinations right before a page
// that cannot be written: exactly the bytes the converter needs must be writable.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "csstring.h"

namespace {

// Two pages: the first writable, the second read-only and filled with 'R'.
class PageEdge {
public:
  PageEdge() {
    page_size_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void* mapped = mmap(nullptr, 2 * page_size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return;
    base_ = static_cast<char*>(mapped);
    std::memset(base_, 'W', page_size_);
    std::memset(base_ + page_size_, 'R', page_size_);
    mprotect(base_ + page_size_, page_size_, PROT_READ);
  }
  ~PageEdge() {
    if (base_ != nullptr) munmap(base_, 2 * page_size_);
  }
  PageEdge(const PageEdge&) = delete;
  PageEdge& operator=(const PageEdge&) = delete;

  bool Ready() const { return base_ != nullptr; }
  // An address with writable bytes before the read-only page.
  char* WritableBytesBeforeEdge(size_t writable) const { return base_ + page_size_ - writable; }
  char* ReadOnly() const { return base_ + page_size_; }
  bool ReadOnlyUntouched() const {
    for (size_t index = 0; index < page_size_; ++index) {
      if (base_[page_size_ + index] != 'R') return false;
    }
    return true;
  }

private:
  size_t page_size_ = 0;
  char* base_ = nullptr;
};

TEST(StringsConvert, CharToIChar) {
  PageEdge edge;
  ASSERT_TRUE(edge.Ready());
  struct Case {
    int number;
    const char* source;
    size_t writable;  // bytes writable at the destination before the read-only page
    bool copies;      // else the result is non-zero and nothing is written
    const char* why;
  };
  const Case cases[] = {
      {1, "abc", 4, true, "exactly the string and its terminator are writable"},
      {2, "abc", 3, false, "the terminator would fall on the read-only page"},
      {3, "abc", 0, false, "a read-only destination"},
      {4, "", 1, true, "the empty string needs one byte"},
      {5, nullptr, 1, true, "a NULL source has length 0 and copies as the empty string"},
      {6, "\xE4\xFF", 3, true, "bytes above 0x7F are copied unchanged"},
  };
  for (const Case& c : cases) {
    char* destination = edge.WritableBytesBeforeEdge(c.writable);
    std::memset(edge.WritableBytesBeforeEdge(8), 'W', 8);
    int result = CSChar2iChar(destination, c.source);
    if (c.copies) {
      EXPECT_EQ(result, 0) << "case " << c.number << " (" << c.why << ")";
      EXPECT_STREQ(destination, c.source == nullptr ? "" : c.source) << "case " << c.number;
    } else {
      EXPECT_NE(result, 0) << "case " << c.number << " (" << c.why << ")";
      EXPECT_EQ(std::string(edge.WritableBytesBeforeEdge(8), 8), std::string(8, 'W'))
          << "case " << c.number << ": written although refused";
    }
    EXPECT_TRUE(edge.ReadOnlyUntouched()) << "case " << c.number;
  }
  EXPECT_NE(CSChar2iChar(nullptr, "abc"), 0) << "a NULL destination";
}

TEST(StringsConvert, CharToICharCounted) {
  PageEdge edge;
  ASSERT_TRUE(edge.Ready());
  struct Case {
    int number;
    const char* source;
    unsigned count;
    size_t writable;
    const char* expected;  // NULL: refused (non-zero, nothing written)
  };
  const Case cases[] = {
      {1, "abcdef", 3, 8, "abc"},    // n below the length: the first n characters and a terminator
      {2, "abcdef", 3, 4, "abc"},    // exact fit: three characters and the terminator
      {3, "abcdef", 3, 3, nullptr},  // one byte short
      {4, "abc", 10, 4, "abc"},      // a count beyond the length copies the length only
      {5, "abc", 0, 1, ""},          // count 0 stores the terminator
      {6, "abc", 2, 0, nullptr},     // read-only
      {7, nullptr, 5, 1, ""},        // NULL source: length 0
  };
  for (const Case& c : cases) {
    char* destination = edge.WritableBytesBeforeEdge(c.writable);
    std::memset(edge.WritableBytesBeforeEdge(8), 'W', 8);
    int result = CSChar2iCharL(destination, c.source, c.count);
    if (c.expected != nullptr) {
      EXPECT_EQ(result, 0) << "case " << c.number;
      EXPECT_STREQ(destination, c.expected) << "case " << c.number;
      size_t written = std::strlen(c.expected) + 1;
      if (c.writable > written) {
        EXPECT_EQ(destination[written], 'W') << "case " << c.number << ": wrote past the terminator";
      }
    } else {
      EXPECT_NE(result, 0) << "case " << c.number;
      EXPECT_EQ(std::string(edge.WritableBytesBeforeEdge(8), 8), std::string(8, 'W')) << "case " << c.number;
    }
    EXPECT_TRUE(edge.ReadOnlyUntouched()) << "case " << c.number;
  }
}

// Strings and counts beyond 16 bits: the whole string is copied (or the call says it could not),
// never a length or count cut to its low 16 bits.
TEST(StringsConvert, LongStringsAreCopiedWhole) {
  const std::string source(70000, 'x');
  std::vector<char> destination(source.size() + 2, 'W');
  EXPECT_EQ(CSChar2iChar(destination.data(), source.c_str()), 0);
  EXPECT_EQ(std::strlen(destination.data()), source.size()) << "70,000 = 4,464 modulo 65,536";
  EXPECT_EQ(destination[source.size() + 1], 'W');

  struct Case {
    unsigned count;
    size_t expected_length;
  };
  const Case cases[] = {
      {65539, 65539},  // 65,539 is 3 in 16 bits
      {70000, 70000},
      {100000, 70000},  // beyond the length: the length only
  };
  for (const Case& c : cases) {
    std::fill(destination.begin(), destination.end(), 'W');
    EXPECT_EQ(CSChar2iCharL(destination.data(), source.c_str(), c.count), 0) << c.count;
    EXPECT_EQ(std::strlen(destination.data()), c.expected_length) << c.count;
    EXPECT_EQ(destination[source.size() + 1], 'W') << c.count;
  }
}

TEST(StringsConvert, ICharToChar) {
  char destination[8];
  std::memset(destination, 'W', sizeof(destination));
  const iChar source[] = "ab\xE4";
  EXPECT_EQ(CSiChar2Char(destination, source), destination);
  EXPECT_STREQ(destination, "ab\xE4");
  EXPECT_EQ(destination[4], 'W');
}

}  // namespace
