// The profile-style functions: strings and integers in WIN.INI and in private files through the
// store (the map-file registration included), defaults, buffer sizes of every range, and the
// forms they refuse.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include <windows.h>

#include "cisprofile.h"
#include "store_test_support.h"
#include "test_machine.h"

namespace {

using storetest::Get;
using storetest::kMapFile;
using storetest::kMissing;
using storetest::Put;

const std::string kWinIni = "C:\\WINDOWS\\WIN.INI";
constexpr char kPrivate[] = "C:\\WINDOWS\\KSTTEST.INI";

TEST(ProfileStrings, WrittenThroughTheStoreAndRegistered) {
  kst::test::FreshMachine machine;
  EXPECT_EQ(CISWriteProfileString("KSTECP02,LPT2", "DefaultOutputMode", "6"), 1);
  EXPECT_EQ(Get(kWinIni, "KSTECP02,LPT2", "DefaultOutputMode"), "6");
  EXPECT_EQ(Get(kMapFile, "DefMap;KSTECP02,LPT2", "DefaultOutputMode"), "C:\\WINDOWS\\WIN.INI");
  char buffer[32];
  EXPECT_EQ(CISGetProfileString("KSTECP02,LPT2", "DefaultOutputMode", "x", buffer, sizeof buffer), 1);
  EXPECT_STREQ(buffer, "6");

  EXPECT_EQ(CISWritePrivateProfileString("Paper", "Size", "A4", kPrivate), 1);
  EXPECT_EQ(Get(kPrivate, "Paper", "Size"), "A4");
  EXPECT_EQ(CISGetPrivateProfileString("Paper", "Size", "", buffer, sizeof buffer, kPrivate), 2);
  EXPECT_STREQ(buffer, "A4");

  // A NULL value deletes the entry and its registration.
  EXPECT_EQ(CISWriteProfileString("KSTECP02,LPT2", "DefaultOutputMode", nullptr), 1);
  EXPECT_EQ(Get(kWinIni, "KSTECP02,LPT2", "DefaultOutputMode"), kMissing);
  EXPECT_EQ(Get(kMapFile, "DefMap;KSTECP02,LPT2", "DefaultOutputMode"), kMissing);
  EXPECT_EQ(CISWritePrivateProfileString("Paper", "Size", nullptr, kPrivate), 1);
  EXPECT_EQ(Get(kPrivate, "Paper", "Size"), kMissing);
}

// Every answer leaves a terminated string of the answered length in the buffer.
TEST(ProfileStrings, DefaultsAndCutsTable) {
  kst::test::FreshMachine machine;
  Put(kWinIni, "S", "Value", "abcdef");
  Put(kWinIni, "S", "Empty", "");
  const std::string long_section(194, 's');
  const struct {
    int number;
    const char* section;
    const char* key;
    const char* default_value;
    int size;
    int expected;
    const char* text;
  } cases[] = {
      {1, "S", "Value", "d", 16, 6, "abcdef"},
      {2, "S", "Value", "d", 4, 3, "abc"},   // cut to size - 1
      {3, "S", "Value", "d", 1, 0, ""},      // room for the terminator only
      {4, "S", "Missing", "d", 16, 1, "d"},  // a one-character default
      {5, "S", "Missing", "defaults", 5, 4, "defa"},
      {6, "S", "Missing", nullptr, 16, 0, ""},
      {7, "S", "Empty", "e", 16, 1, "e"},  // an empty value counts as missing
      {8, "S", nullptr, "k", 16, 1, "k"},  // no section listing
      {9, "", "Value", "x", 16, 0, ""},    // the store cannot be built: nothing
      {10, long_section.c_str(), "Value", "x", 16, 0, ""},
  };
  for (const auto& c : cases) {
    char buffer[32];
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(CISGetProfileString(c.section, c.key, c.default_value, buffer, c.size), c.expected)
        << "case " << c.number;
    EXPECT_STREQ(buffer, c.text) << "case " << c.number;
  }
}

// Sizes are ints to the callers but 16 bits to the store: a size of 0 or less writes nothing and
// answers 0, one above 65535 reads as much as 65535 allows instead of wrapping to a small size.
TEST(ProfileStrings, SizesOutsideTheStoresRange) {
  kst::test::FreshMachine machine;
  const std::string value(70000, 'v');
  Put(kPrivate, "Big", "Value", value);
  Put(kPrivate, "Big", "Short", "short");
  const struct {
    int number;
    const char* key;
    int size;
    int expected;
  } cases[] = {
      {1, "Short", 0x10005, 5},      // would wrap to 5 and cut to "shor"
      {2, "Short", 0x10000, 5},      // would wrap to 0
      {3, "Value", 0x10001, 65534},  // would wrap to 1
      {4, "Value", INT_MAX, 65534}, {5, "Short", 0, 0}, {6, "Short", -1, 0}, {7, "Short", INT_MIN, 0},
  };
  std::vector<char> buffer(0x10010, '#');
  for (const auto& c : cases) {
    std::fill(buffer.begin(), buffer.end(), '#');
    // A size beyond the buffer is only passed where the answer stays within it.
    EXPECT_EQ(CISGetPrivateProfileString("Big", c.key, "d", buffer.data(), c.size, kPrivate), c.expected)
        << "case " << c.number;
    if (c.size > 0) {
      EXPECT_EQ(std::strlen(buffer.data()), static_cast<size_t>(c.expected)) << "case " << c.number;
    } else {
      EXPECT_EQ(buffer[0], '#') << "case " << c.number;  // untouched
    }
  }
  EXPECT_EQ(CISGetProfileString("S", "Value", "d", nullptr, 16), 0);
}

TEST(ProfileInts, HexadecimalLowByteFirst) {
  kst::test::FreshMachine machine;
  const struct {
    int number;
    int value;
    const char* text;
  } written[] = {
      {1, 1, "01000000"},       {2, 2550, "f6090000"}, {3, -1, "ffffffff"},
      {4, INT_MIN, "00000080"}, {5, 0, "00000000"},
  };
  for (const auto& c : written) {
    ASSERT_EQ(CISWriteProfileInt("Ints", "V", c.value), 1) << "case " << c.number;
    EXPECT_EQ(Get(kWinIni, "Ints", "V"), c.text) << "case " << c.number;
    EXPECT_EQ(CISGetProfileInt("Ints", "V", 77), c.value) << "case " << c.number;
    ASSERT_EQ(CISWritePrivateProfileInt("Ints", "V", c.value, kPrivate), 1) << "case " << c.number;
    EXPECT_EQ(Get(kPrivate, "Ints", "V"), c.text) << "case " << c.number;
    EXPECT_EQ(CISGetPrivateProfileInt("Ints", "V", 77, kPrivate), c.value) << "case " << c.number;
  }

  const struct {
    int number;
    const char* text;
    int expected;
  } read[] = {
      {1, "0a", 10},        // missing bytes are 0
      {2, "0A000000", 10},  // upper-case digits
      {3, "12", 0x12},      // decimal text is read as hexadecimal
      {4, "0001", 0x100},
      // A comment after the value: the text's length past eight characters does not matter.
      {5, "F6 09 ;c", 2550},
      {6, "F6 09 ; c", 2550},
      {7, "F6 09 ; comment", 2550},
      {8, "01 00 00 00 ; one", 1},
      {9, "0102030405", 0x04030201},  // longer than four bytes: the first four
      {10, "; only a comment", 0},    // nothing before the comment: no digits, no bytes
  };
  for (const auto& c : read) {
    Put(kPrivate, "Text", "V", c.text);
    EXPECT_EQ(CISGetPrivateProfileInt("Text", "V", 77, kPrivate), c.expected) << "case " << c.number;
  }
  EXPECT_EQ(CISGetPrivateProfileInt("Text", "Missing", 77, kPrivate), 77);
  EXPECT_EQ(CISGetPrivateProfileInt("Text", nullptr, 78, kPrivate), 78);
  EXPECT_EQ(CISGetPrivateProfileInt("", "V", 79, kPrivate), 79);
}

TEST(ProfileFunctions, RefusedForms) {
  kst::test::FreshMachine machine;
  Put(kPrivate, "S", "K", "v");
  char buffer[16];
  EXPECT_EQ(CISWriteProfileString("S", nullptr, "v"), 0);  // no key: no section deletion
  EXPECT_EQ(CISWriteProfileString(nullptr, "K", "v"), 0);
  EXPECT_EQ(CISWriteProfileString("S", "bad=key", "v"), 0);
  EXPECT_EQ(CISWritePrivateProfileString("S", "K", "v", nullptr), 0);
  EXPECT_EQ(CISWritePrivateProfileInt("S", nullptr, 1, kPrivate), 0);
  EXPECT_EQ(CISGetPrivateProfileString("S", "K", "d", buffer, sizeof buffer, nullptr), 0);
  EXPECT_EQ(Get(kPrivate, "S", "K"), "v");
}

}  // namespace
