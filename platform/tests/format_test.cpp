// Conformance of the wsprintf family: the format set of wsprintfA and wsprintfW, the forms that
// take a va_list, and the 1024-character limit.
#include <gtest/gtest.h>

#include <climits>
#include <cstdarg>
#include <string>

#include "kstwin/kernel.h"
#include "kstwin/strings.h"

namespace {

constexpr DWORD kSentinelError = 0xdeadbeef;
constexpr char kSentinel = '\x7E';
constexpr char16_t kWideSentinel = u'\x7E7E';
constexpr int kLimit = 1023;  // characters stored at most; the terminator makes 1024

constexpr const char* kFormatDoc = "learn.microsoft.com wsprintfA: format fields";
constexpr const char* kPrecisionDoc = "wsprintfA: .precision is the minimum digits; 0 or none means 1";
constexpr const char* kZeroChar = "wsprintfA: hc/lc ignore character arguments of value zero";

TEST(FormatTest, NarrowFormatSet) {
  struct Case {
    int number;
    int (*call)(char* output);
    const char* expected;
    const char* source;
  };
  const Case cases[] = {
      {1, [](char* o) { return wsprintfA(o, "%d-%s", 7, "x"); }, "7-x", "required by the system"},
      {2, [](char* o) { return wsprintfA(o, "%d %i", -45, INT_MIN); }, "-45 -2147483648", kFormatDoc},
      {3, [](char* o) { return wsprintfA(o, "%u", 0xFFFFFFFFu); }, "4294967295", kFormatDoc},
      {4, [](char* o) { return wsprintfA(o, "%x %X", 0xBEEFu, 0xBEEFu); }, "beef BEEF", kFormatDoc},
      {5, [](char* o) { return wsprintfA(o, "%#x %#X %#x", 255u, 255u, 0u); }, "0xff 0XFF 0",
       "wsprintfA: # prefixes hexadecimal values with 0x or 0X"},
      {6, [](char* o) { return wsprintfA(o, "[%5d][%-5d][%05d][%05d]", 42, 42, 42, -42); },
       "[   42][42   ][00042][-0042]", "wsprintfA: width, - and 0"},
      {7, [](char* o) { return wsprintfA(o, "[%.3d][%.0d][%.d][%8.3d]", 7, 0, 0, 7); },
       "[007][0][0][     007]", kPrecisionDoc},
      {8, [](char* o) { return wsprintfA(o, "%#06x", 42u); }, "0x002a", "zeros go after the prefix"},
      {9, [](char* o) { return wsprintfA(o, "%hd %hu", 70000, 0x12345u); }, "4464 9029",
       "wsprintfA: hd and hu take short arguments"},
      {10,
       [](char* o) {
         return wsprintfA(o, "%ld %li %lu %lx %lX", -1L, 5L, 3000000000UL, 0xDEADBEEFUL, 0xABUL);
       },
       "-1 5 3000000000 deadbeef AB", "wsprintfA: the l forms"},
      {11, [](char* o) { return wsprintfA(o, "%Ix %IX", 0xABCu, 0xABCu); }, "abc ABC",
       "wsprintfA: Ix is 32 bits on 32-bit platforms"},
      {12, [](char* o) { return wsprintfA(o, "%c%c|%3c|%-3c|", 'a', 'B', 'z', 'y'); }, "aB|  z|y  |",
       kFormatDoc},
      {13, [](char* o) { return wsprintfA(o, "[%c][%5c]", 0, 0); }, "[][]", kZeroChar},
      {14, [](char* o) { return wsprintfA(o, "%C%lc%lc%hc", u'\u00E4', u'\u20AC', u'\u4E00', '\xE9'); },
       "\xE4\x80?\xE9", "wsprintfA: C and lc take a WCHAR, made Windows-1252 ('?' when it has none)"},
      {15,
       [](char* o) { return wsprintfA(o, "[%s][%.2s][%5s][%-5s][%05s]", "abc", "abcdef", "ab", "ab", "ab"); },
       "[abc][ab][   ab][ab   ][000ab]", "wsprintfA: precision is the most characters of a string"},
      {16, [](char* o) { return wsprintfA(o, "%s", static_cast<const char*>(nullptr)); }, "(null)",
       "NT prints a NULL string as (null)"},
      {17, [](char* o) { return wsprintfA(o, "%S|%ls|%ws", u"gr\u00FC\u00DF", u"\u20AC", u"\u4E00x"); },
       "gr\xFC\xDF|\x80|?x", "wsprintfA: S, ls and ws take an LPWSTR"},
      {18, [](char* o) { return wsprintfA(o, "%hs|%s", "n\xE4", "\xE4"); }, "n\xE4|\xE4",
       "8-bit text as it is"},
      {19, [](char* o) { return wsprintfA(o, "%p", reinterpret_cast<void*>(0x1234)); }, "00001234",
       "Windows prints a pointer as 8 upper-case hexadecimal digits"},
      {20, [](char* o) { return wsprintfA(o, "100%% %y|%"); }, "100% y|",
       "wsprintfA: a % before a character that is no format field writes the character"},
      {21, [](char* o) { return wsprintfA(o, ""); }, "", "an empty format"},
  };
  for (const Case& c : cases) {
    char output[64];
    std::fill(std::begin(output), std::end(output), kSentinel);
    SetLastError(kSentinelError);
    const int stored = c.call(output);
    const std::string expected = c.expected;
    EXPECT_EQ(stored, static_cast<int>(expected.size())) << "case " << c.number << " (" << c.source << ")";
    EXPECT_EQ(std::string(output), expected) << "case " << c.number << " (" << c.source << ")";
    for (size_t i = expected.size() + 1; i < sizeof output; ++i) {
      ASSERT_EQ(output[i], kSentinel) << "case " << c.number << ": byte " << i << " past the terminator";
    }
    EXPECT_EQ(GetLastError(), kSentinelError) << "case " << c.number << ": success sets no error";
  }
}

TEST(FormatTest, WideFormatSet) {
  struct Case {
    int number;
    int (*call)(char16_t* output);
    const char16_t* expected;
    const char* source;
  };
  const Case cases[] = {
      {1, [](char16_t* o) { return wsprintfW(o, u"%d-%s", 7, u"x"); }, u"7-x",
       "learn.microsoft.com wsprintfW"},
      {2, [](char16_t* o) { return wsprintfW(o, u"%S|%hs", "gr\xFC\x80", "n"); }, u"gr\u00FC\u20AC|n",
       "wsprintfW: S and hs take an LPSTR, read as Windows-1252"},
      {3, [](char16_t* o) { return wsprintfW(o, u"%c%C%hc%lc", u'\u4E00', 'A', '\xE4', u'b'); },
       u"\u4E00A\u00E4b", "wsprintfW: c is a WCHAR, C and hc a CHAR"},
      {4, [](char16_t* o) { return wsprintfW(o, u"[%5.2s][%ls][%-3u]", u"abc", u"w", 7u); },
       u"[   ab][w][7  ]", "wsprintfW: width and precision"},
      {5,
       [](char16_t* o) { return wsprintfW(o, u"%#06x|%X|%p", 0x2Au, 0xFFu, reinterpret_cast<void*>(0xAB)); },
       u"0x002a|FF|000000AB", "wsprintfW: numbers as in wsprintfA"},
      {6, [](char16_t* o) { return wsprintfW(o, u"%\u0163|%%"); }, u"\u0163|%",
       "a wide character beyond ASCII after % is no format type, whatever its low byte"},
      {7, [](char16_t* o) { return wsprintfW(o, u"[%c]", 0); }, u"[]", kZeroChar},
  };
  for (const Case& c : cases) {
    char16_t output[64];
    std::fill(std::begin(output), std::end(output), kWideSentinel);
    SetLastError(kSentinelError);
    const int stored = c.call(output);
    const std::u16string expected = c.expected;
    EXPECT_EQ(stored, static_cast<int>(expected.size())) << "case " << c.number << " (" << c.source << ")";
    EXPECT_TRUE(std::u16string(output) == expected) << "case " << c.number << " (" << c.source << ")";
    for (size_t i = expected.size() + 1; i < 64; ++i) {
      ASSERT_EQ(output[i], kWideSentinel) << "case " << c.number << ": unit " << i << " past the terminator";
    }
    EXPECT_EQ(GetLastError(), kSentinelError) << "case " << c.number;
  }
}

int FormatWithList(char* output, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const int stored = wvsprintfA(output, format, arguments);
  va_end(arguments);
  return stored;
}

int FormatWithWideList(char16_t* output, const char16_t* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const int stored = wvsprintfW(output, format, arguments);
  va_end(arguments);
  return stored;
}

TEST(FormatTest, ListFormsTakeTheCallersArguments) {
  char narrow[32];
  EXPECT_EQ(FormatWithList(narrow, "%s=%d (%x)", "n", 10, 10u), 8) << "learn.microsoft.com wvsprintfA";
  EXPECT_STREQ(narrow, "n=10 (a)");
  char16_t wide[32];
  EXPECT_EQ(FormatWithWideList(wide, u"%s=%d", u"w", -3), 4) << "learn.microsoft.com wvsprintfW";
  EXPECT_TRUE(std::u16string(wide) == u"w=-3");
}

TEST(FormatTest, OutputFitsA1024CharacterBuffer) {
  // The documented largest buffer is 1024 characters with the terminator: at most 1023 are stored.
  const std::string long_text(2000, 'a');
  struct Case {
    int number;
    std::string argument;
    int stored;
    const char* source;
  };
  const Case cases[] = {
      {1, std::string(1022, 'a'), 1022, "one short of the limit: all of it"},
      {2, std::string(1023, 'a'), 1023, "exact fit (learn.microsoft.com wsprintfA: 1024-byte buffer)"},
      {3, std::string(1024, 'a'), 1023, "one too many: cut at the limit"},
      {4, long_text, 1023, "far too many"},
  };
  for (const Case& c : cases) {
    std::string output(1100, kSentinel);
    SetLastError(kSentinelError);
    const int stored = wsprintfA(output.data(), "%s", c.argument.c_str());
    EXPECT_EQ(stored, c.stored) << "case " << c.number << " (" << c.source << ")";
    EXPECT_EQ(output.substr(0, c.stored), std::string(c.stored, 'a')) << "case " << c.number;
    EXPECT_EQ(output[c.stored], '\0') << "case " << c.number << ": the terminator";
    EXPECT_EQ(output.substr(c.stored + 1), std::string(1100 - c.stored - 1, kSentinel))
        << "case " << c.number << ": nothing written past the terminator";
    EXPECT_EQ(GetLastError(), kSentinelError) << "case " << c.number;

    std::u16string wide_argument(c.argument.size(), u'w');
    std::u16string wide_output(1100, kWideSentinel);
    EXPECT_EQ(wsprintfW(wide_output.data(), u"%s", wide_argument.c_str()), c.stored)
        << "wide case " << c.number;
    EXPECT_EQ(wide_output[c.stored], u'\0') << "wide case " << c.number;
    EXPECT_TRUE(wide_output.substr(c.stored + 1) == std::u16string(1100 - c.stored - 1, kWideSentinel))
        << "wide case " << c.number << ": nothing written past the terminator";
  }

  // Literal text, padding and numbers stop at the same limit.
  std::string output(1100, kSentinel);
  const std::string long_format(1500, 'b');
  EXPECT_EQ(wsprintfA(output.data(), long_format.c_str()), kLimit) << "literal text";
  EXPECT_EQ(output[kLimit], '\0');
  EXPECT_EQ(output[kLimit + 1], kSentinel);
  std::fill(output.begin(), output.end(), kSentinel);
  EXPECT_EQ(wsprintfA(output.data(), "%2000d", 5), kLimit) << "a field wider than the limit";
  EXPECT_EQ(output[kLimit - 1], ' ') << "the digit lies beyond the limit";
  EXPECT_EQ(output[kLimit + 1], kSentinel);
  std::fill(output.begin(), output.end(), kSentinel);
  EXPECT_EQ(wsprintfA(output.data(), "%s%d", std::string(1021, 'c').c_str(), 12345), kLimit)
      << "a number cut";
  EXPECT_EQ(output.substr(1019, 5), std::string("cc12\0", 5));
}

TEST(FormatTest, MissingBuffersStoreNothing) {
  SetLastError(kSentinelError);
  EXPECT_EQ(wsprintfA(nullptr, "%d", 1), 0) << "Windows faults; the layer refuses";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  char output[4] = "xyz";
  SetLastError(kSentinelError);
  EXPECT_EQ(wsprintfA(output, nullptr), 0);
  EXPECT_EQ(output[0], '\0') << "an empty result";
  EXPECT_EQ(output[1], 'y');
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

}  // namespace
