// The three string families CS, CSi and CSw, case by case.
// Cases are written as 8-bit text; for CSw each byte becomes the code unit of the same value, so
// one table checks every family. Where the families differ (sign extension, CSw's narrowing) the
// table says so. Expected values follow the library's documented rules (fixed locale: only A-Z,
// a-z and 0-9 are classified; characters compare as unsigned values).
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "csstring.h"

namespace {

// Every member of one family, so that the tables run over all three.
template <class Character>
struct Family {
  const char* name;
  bool sign_extends;  // the 8-bit families widen a char argument with sign extension
  Character* (*inttotext)(int, Character*);
  int (*texttoint)(const Character*);
  int (*toupper)(Character);
  int (*tolower)(Character);
  Character* (*strtok)(Character*, const Character*);
  Character* (*strchr)(const Character*, Character);
  Character* (*strrchr)(const Character*, Character);
  Character* (*strstr)(const Character*, const Character*);
  unsigned short (*strlen)(const Character*);
  Character* (*strncpy)(Character*, const Character*, unsigned short);
  Character* (*strcpy)(Character*, const Character*);
  int (*strcmpi)(const Character*, const Character*);
  int (*strncmpi)(const Character*, const Character*, unsigned short);
  int (*strncmp)(const Character*, const Character*, unsigned short);
  int (*strcmp)(const Character*, const Character*);
  Character* (*strcat)(Character*, const Character*);
  int (*islower)(Character);
  int (*isupper)(Character);
  int (*isalpha)(Character);
  int (*isalnum)(Character);
};

const Family<char> kCS = {"CS",      true,      CSInttotext, CSTexttoint, CSToupper, CSTolower,
                          CSStrtok,  CSStrchr,  CSStrrchr,   CSStrstr,    CSStrlen,  CSStrncpy,
                          CSStrcpy,  CSStrcmpi, CSStrncmpi,  CSStrncmp,   CSStrcmp,  CSStrcat,
                          CSIslower, CSIsupper, CSIsalpha,   CSIsalnum};
const Family<char> kCSi = {"CSi",      true,       CSiInttotext, CSiTexttoint, CSiToupper, CSiTolower,
                           CSiStrtok,  CSiStrchr,  CSiStrrchr,   CSiStrstr,    CSiStrlen,  CSiStrncpy,
                           CSiStrcpy,  CSiStrcmpi, CSiStrncmpi,  CSiStrncmp,   CSiStrcmp,  CSiStrcat,
                           CSiIslower, CSiIsupper, CSiIsalpha,   CSiIsalnum};
const Family<char16_t> kCSw = {"CSw",      false,      CSwInttotext, CSwTexttoint, CSwToupper, CSwTolower,
                               CSwStrtok,  CSwStrchr,  CSwStrrchr,   CSwStrstr,    CSwStrlen,  CSwStrncpy,
                               CSwStrcpy,  CSwStrcmpi, CSwStrncmpi,  CSwStrncmp,   CSwStrcmp,  CSwStrcat,
                               CSwIslower, CSwIsupper, CSwIsalpha,   CSwIsalnum};

// 8-bit text in the family's characters: each byte becomes the character of the same value.
template <class Character>
std::basic_string<Character> Text(const std::string& bytes) {
  std::basic_string<Character> text;
  for (char byte : bytes) text.push_back(static_cast<Character>(static_cast<unsigned char>(byte)));
  return text;
}

// Printable form of a family's text, for failure messages.
template <class Character>
std::string Show(const Character* text, size_t count) {
  std::string shown;
  for (size_t index = 0; index < count; ++index) {
    unsigned code = static_cast<std::make_unsigned_t<Character>>(text[index]);
    if (code >= 0x20 && code < 0x7F) {
      shown.push_back(static_cast<char>(code));
    } else {
      shown += "\\x" + std::to_string(code);
    }
  }
  return shown;
}

template <class Character>
std::string Show(const std::basic_string<Character>& text) {
  return Show(text.data(), text.size());
}

int SignOf(int value) {
  return value < 0 ? -1 : (value > 0 ? 1 : 0);
}

constexpr char16_t kSentinel16 = 0x5A5A;
constexpr char kSentinel8 = 0x5A;
template <class Character>
Character Sentinel() {
  return sizeof(Character) == 1 ? static_cast<Character>(kSentinel8) : static_cast<Character>(kSentinel16);
}

// --- Numbers --------------------------------------------------------------------------------------

template <class Character>
void CheckIntegerToText(const Family<Character>& family) {
  struct Case {
    int number;
    int value;
    const char* expected;
  };
  const Case cases[] = {
      {1, -45, "-45"},  // a negative number: the minus sign, then its digits (minus, 4, 5)
      {2, 0, "0"},
      {3, 7, "7"},
      {4, INT_MAX, "2147483647"},
      {5, INT_MIN, "-2147483648"},  // the longest text: 11 characters
      {6, 1000000000, "1000000000"},
  };
  for (const Case& c : cases) {
    std::vector<Character> buffer(24, Sentinel<Character>());
    Character* result = family.inttotext(c.value, buffer.data());
    size_t length = std::strlen(c.expected);
    EXPECT_EQ(result, buffer.data()) << family.name << " case " << c.number;
    EXPECT_EQ(Show(buffer.data(), length + 1), Show(Text<Character>(c.expected) + Character(0)))
        << family.name << " case " << c.number;
    EXPECT_EQ(buffer[length + 1], Sentinel<Character>())
        << family.name << " case " << c.number << ": wrote past the terminator";
  }
}

TEST(StringsNumbers, IntegerToText) {
  CheckIntegerToText(kCS);
  CheckIntegerToText(kCSi);
  CheckIntegerToText(kCSw);
}

template <class Character>
void CheckTextToInteger(const Family<Character>& family) {
  struct Case {
    int number;
    const char* text;
    int expected;
  };
  const Case cases[] = {
      {1, "  +12abc", 12},  // leading blanks and a plus sign skipped; the number ends at the first letter
      {2, "-45", -45},
      {3, "abc", 0},  // no digits
      {4, "", 0},
      {5, "\t\n\v\f\r 7", 7},  // every white-space character is skipped
      {6, "+", 0},
      {7, "- 5", 0},  // the sign must touch the digits
      {8, "2147483647", INT_MAX},
      {9, "-2147483648", INT_MIN},
      {10, "12 34", 12},
      {11,
       "\xB2"
       "5",
       0},  // a byte above 0x7F is no digit (superscript two in Latin-1)
      {12, "007", 7},
  };
  for (const Case& c : cases) {
    std::basic_string<Character> text = Text<Character>(c.text);
    EXPECT_EQ(family.texttoint(text.c_str()), c.expected)
        << family.name << " case " << c.number << ": \"" << c.text << "\"";
  }
}

TEST(StringsNumbers, TextToInteger) {
  CheckTextToInteger(kCS);
  CheckTextToInteger(kCSi);
  CheckTextToInteger(kCSw);
}

TEST(StringsNumbers, WideTextToIntegerNarrowsIntoTwentyBytes) {
  struct Case {
    int number;
    std::u16string text;
    int expected;
    const char* why;
  };
  const Case cases[] = {
      {1, u"0000000000000000123", 123, "19 characters convert whole"},
      {2, u"00000000000000001234", 123, "a 20th character is cut off by the narrowing"},
      {3, u"                  7", 7, "19 characters with leading blanks"},
      {4, u"\u0661\u0662", 0, "digits of other scripts are no digits"},
      {5, u"1\u0135", 1, "0x0135 narrows to no digit, although its low byte is '5'"},
      {6,
       u"\u0120"
       u"5",
       0, "0x0120 narrows to no blank, although its low byte is ' '"},
      {7,
       u"\uFF0B"
       u"5",
       0, "a full-width plus is no sign"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CSwTexttoint(c.text.c_str()), c.expected) << "case " << c.number << " (" << c.why << ")";
  }
}

TEST(StringsNumbers, WideIntegerToTextWritesAtMostTwentyCharacters) {
  std::vector<char16_t> buffer(32, kSentinel16);
  CSwInttotext(INT_MIN, buffer.data());
  EXPECT_EQ(std::u16string(buffer.data()), u"-2147483648");
  for (size_t index = 20; index < buffer.size(); ++index) {
    EXPECT_EQ(buffer[index], kSentinel16) << "index " << index;
  }
}

// --- Formatting -----------------------------------------------------------------------------------

TEST(StringsFormat, NarrowFamiliesFormatWithTheWindowsSet) {
  using Formatter = int (*)(char*, const char*, ...);
  const struct {
    const char* name;
    Formatter format;
  } families[] = {{"CS", CSSprintf}, {"CSi", CSiSprintf}};
  for (const auto& family : families) {
    char buffer[64];
    std::memset(buffer, kSentinel8, sizeof(buffer));
    // Case 1: a number and a string; the result counts what was stored, without the terminator.
    EXPECT_EQ(family.format(buffer, "%d-%s", 7, "x"), 3) << family.name << " case 1";
    EXPECT_STREQ(buffer, "7-x") << family.name << " case 1";
    EXPECT_EQ(buffer[4], kSentinel8) << family.name << " case 1: wrote past the terminator";
    // Case 2: mixed argument widths travel through the variable list in order.
    const int stored =
        family.format(buffer, "%c|%u|%lx|%05d|%-3d|%%|%s", 'A', 4000000000u, 0xBEEFul, 42, 7, "end");
    EXPECT_EQ(stored, 33) << family.name << " case 2";
    EXPECT_STREQ(buffer, "A|4000000000|beef|00042|7  |%|end") << family.name << " case 2";
    // Case 3: no arguments at all.
    EXPECT_EQ(family.format(buffer, "plain"), 5) << family.name << " case 3";
    EXPECT_STREQ(buffer, "plain") << family.name << " case 3";
  }
}

TEST(StringsFormat, WideFamilyFormatsWithTheWindowsSet) {
  char16_t buffer[64];
  std::fill(std::begin(buffer), std::end(buffer), kSentinel16);
  EXPECT_EQ(CSwSprintf(buffer, u"%d-%s", 7, u"x"), 3);
  EXPECT_EQ(std::u16string(buffer), u"7-x");
  EXPECT_EQ(buffer[4], kSentinel16) << "wrote past the terminator";
  EXPECT_EQ(CSwSprintf(buffer, u"%u:%x:%c", 12u, 255u, u'\u00E4'), 7);
  EXPECT_EQ(std::u16string(buffer), u"12:ff:\u00E4");
}

// The formatted text is bounded as wsprintf bounds it: the documented largest buffer is 1024
// characters with the terminator, so at most 1023 characters are stored, whatever the arguments,
// and the answer is the length actually stored. Cases: one short, exact fit, one character too
// many, far too many (learn.microsoft.com, wsprintfA and wsprintfW: 1024-byte buffer).
TEST(StringsFormat, OutputIsBoundedToTheWindowsBuffer) {
  constexpr int kLargestStored = 1023;
  const struct {
    int number;
    size_t argument_length;  // characters of the %s argument; the format adds one before it
    int expected;
  } cases[] = {{1, 1021, 1022}, {2, 1022, 1023}, {3, 1023, 1023}, {4, 3000, 1023}};
  for (const auto& c : cases) {
    const std::string argument(c.argument_length, 'q');
    std::vector<char> buffer(4096, kSentinel8);
    const int stored = CSSprintf(buffer.data(), "<%s", argument.c_str());
    EXPECT_EQ(stored, c.expected) << "CS case " << c.number;
    ASSERT_LE(stored, kLargestStored) << "CS case " << c.number;
    EXPECT_EQ(std::string(buffer.data(), static_cast<size_t>(stored)), ("<" + argument).substr(0, stored))
        << "CS case " << c.number;
    EXPECT_EQ(buffer[stored], '\0') << "CS case " << c.number << ": terminator";
    for (size_t index = static_cast<size_t>(stored) + 1; index < buffer.size(); ++index) {
      ASSERT_EQ(buffer[index], kSentinel8) << "CS case " << c.number << ": written at " << index;
    }

    const std::u16string wide_argument(c.argument_length, u'q');
    std::vector<char16_t> wide(4096, kSentinel16);
    const int wide_stored = CSwSprintf(wide.data(), u"<%s", wide_argument.c_str());
    EXPECT_EQ(wide_stored, c.expected) << "CSw case " << c.number;
    ASSERT_LE(wide_stored, kLargestStored) << "CSw case " << c.number;
    EXPECT_EQ(wide[wide_stored], u'\0') << "CSw case " << c.number << ": terminator";
    for (size_t index = static_cast<size_t>(wide_stored) + 1; index < wide.size(); ++index) {
      ASSERT_EQ(wide[index], kSentinel16) << "CSw case " << c.number << ": written at " << index;
    }
  }
}

// --- Character classes and case -------------------------------------------------------------------

template <class Character>
void CheckCharacterClasses(const Family<Character>& family) {
  struct Case {
    int number;
    unsigned code;
    int upper;  // for the 8-bit families; codes above 0x7F come back sign-extended there
    int lower;
    int is_lower, is_upper, is_alpha, is_alnum;
  };
  const Case cases[] = {
      {1, 'a', 'A', 'a', 1, 0, 1, 1},
      {2, 'z', 'Z', 'z', 1, 0, 1, 1},
      {3, 'A', 'A', 'a', 0, 1, 1, 1},
      {4, 'Z', 'Z', 'z', 0, 1, 1, 1},
      {5, '0', '0', '0', 0, 0, 0, 1},
      {6, '9', '9', '9', 0, 0, 0, 1},
      // The neighbours of A-Z, of a-z and of 0-9.
      {7, '@', '@', '@', 0, 0, 0, 0},
      {8, '[', '[', '[', 0, 0, 0, 0},
      {9, '`', '`', '`', 0, 0, 0, 0},
      {10, '{', '{', '{', 0, 0, 0, 0},
      {11, '/', '/', '/', 0, 0, 0, 0},
      {12, ':', ':', ':', 0, 0, 0, 0},
      {13, 0, 0, 0, 0, 0, 0, 0},
      // a-umlaut and A-umlaut in Latin-1: no letters, not converted.
      {14, 0xE4, -28, -28, 0, 0, 0, 0},
      {15, 0xC4, -60, -60, 0, 0, 0, 0},
      {16, 0x80, -128, -128, 0, 0, 0, 0},
      {17, 0xFF, -1, -1, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    Character character = static_cast<Character>(c.code);
    // CSw code units are unsigned: there the value above 0x7F comes back as it is.
    int upper = (!family.sign_extends && c.code > 0x7F) ? static_cast<int>(c.code) : c.upper;
    int lower = (!family.sign_extends && c.code > 0x7F) ? static_cast<int>(c.code) : c.lower;
    EXPECT_EQ(family.toupper(character), upper) << family.name << " case " << c.number;
    EXPECT_EQ(family.tolower(character), lower) << family.name << " case " << c.number;
    EXPECT_EQ(family.islower(character) != 0, c.is_lower != 0) << family.name << " case " << c.number;
    EXPECT_EQ(family.isupper(character) != 0, c.is_upper != 0) << family.name << " case " << c.number;
    EXPECT_EQ(family.isalpha(character) != 0, c.is_alpha != 0) << family.name << " case " << c.number;
    EXPECT_EQ(family.isalnum(character) != 0, c.is_alnum != 0) << family.name << " case " << c.number;
  }
}

TEST(StringsCharacters, ClassesAndCaseFollowTheFixedLocale) {
  CheckCharacterClasses(kCS);
  CheckCharacterClasses(kCSi);
  CheckCharacterClasses(kCSw);
}

TEST(StringsCharacters, WideCodeUnitsBeyondLatin1AreNeverLetters) {
  const char16_t units[] = {0x0101, 0x0130, 0x0131, 0x017F, 0x212A, 0xFF21, 0xFF41, 0xFFFF};
  for (char16_t unit : units) {
    EXPECT_EQ(CSwToupper(unit), unit) << std::hex << unsigned(unit);
    EXPECT_EQ(CSwTolower(unit), unit) << std::hex << unsigned(unit);
    EXPECT_EQ(CSwIsalnum(unit), 0) << std::hex << unsigned(unit);
    EXPECT_EQ(CSwIsalpha(unit), 0) << std::hex << unsigned(unit);
  }
  // A unit whose low byte is a letter is still no letter.
  EXPECT_EQ(CSwIsalpha(0x0141), 0);
  EXPECT_EQ(CSwToupper(0x0161), 0x0161);
}

// --- Tokens ---------------------------------------------------------------------------------------

template <class Character>
void CheckTokens(const Family<Character>& family) {
  struct Case {
    int number;
    const char* text;
    const char* delimiters;
    std::vector<std::string> tokens;
  };
  const Case cases[] = {
      {1, "  a,b;;c  ", " ,;", {"a", "b", "c"}},
      {2, "word", " ", {"word"}},
      {3, "", " ", {}},
      {4, " ,, ", " ,", {}},                  // delimiters only
      {5, "x\xE4y\xE4", "\xE4", {"x", "y"}},  // a delimiter above 0x7F
      {6, "a b", "", {"a b"}},                // no delimiters: the rest is one token
  };
  for (const Case& c : cases) {
    std::basic_string<Character> text = Text<Character>(c.text);
    std::basic_string<Character> delimiters = Text<Character>(c.delimiters);
    std::vector<std::string> got;
    for (Character* token = family.strtok(text.data(), delimiters.c_str()); token != nullptr;
         token = family.strtok(nullptr, delimiters.c_str())) {
      std::basic_string<Character> token_text(token);
      got.push_back(Show(token_text));
      ASSERT_LE(got.size(), 10u) << family.name << " case " << c.number << ": no end";
    }
    std::vector<std::string> expected;
    for (const std::string& token : c.tokens) expected.push_back(Show(Text<Character>(token)));
    EXPECT_EQ(got, expected) << family.name << " case " << c.number;
    EXPECT_EQ(family.strtok(nullptr, delimiters.c_str()), nullptr)
        << family.name << " case " << c.number << ": a token after the end";
  }
  // The delimiter after each token is overwritten with 0; the rest stays.
  std::basic_string<Character> text = Text<Character>("ab,cd,ef");
  const std::basic_string<Character> comma = Text<Character>(",");
  Character* first = family.strtok(text.data(), comma.c_str());
  Character* second = family.strtok(nullptr, comma.c_str());
  EXPECT_EQ(first, text.data());
  EXPECT_EQ(second, text.data() + 3);
  EXPECT_EQ(Show(text), Show(Text<Character>(std::string("ab\0cd\0ef", 8))));
}

TEST(StringsTokens, TokensOfEachFamily) {
  CheckTokens(kCS);
  CheckTokens(kCSi);
  CheckTokens(kCSw);
}

// Each thread continues its own string: another thread tokenising meanwhile changes nothing.
TEST(StringsTokens, PositionIsKeptPerThread) {
  char mine[] = "x y z";
  ASSERT_STREQ(CSStrtok(mine, " "), "x");
  char16_t mine_wide[] = u"p q";
  ASSERT_EQ(std::u16string(CSwStrtok(mine_wide, u" ")), u"p");

  std::vector<std::string> other_tokens;
  std::thread other([&other_tokens] {
    EXPECT_EQ(CSStrtok(nullptr, " "), nullptr) << "a new thread has no previous string";
    char theirs[] = "1 2 3 4";
    for (char* token = CSStrtok(theirs, " "); token != nullptr; token = CSStrtok(nullptr, " ")) {
      other_tokens.push_back(token);
    }
    char16_t theirs_wide[] = u"7 8";
    CSwStrtok(theirs_wide, u" ");
  });
  other.join();
  EXPECT_EQ(other_tokens, (std::vector<std::string>{"1", "2", "3", "4"}));

  EXPECT_STREQ(CSStrtok(nullptr, " "), "y");
  EXPECT_STREQ(CSStrtok(nullptr, " "), "z");
  EXPECT_EQ(CSStrtok(nullptr, " "), nullptr);
  EXPECT_EQ(std::u16string(CSwStrtok(nullptr, u" ")), u"q");
}

// NOTE: each family keeps a position of its own, so CS and CSi can tokenise two strings at once.
TEST(StringsTokens, FamiliesKeepSeparatePositions) {
  char narrow[] = "a b";
  iChar internal[] = "1 2";
  ASSERT_STREQ(CSStrtok(narrow, " "), "a");
  ASSERT_STREQ(CSiStrtok(internal, " "), "1");
  EXPECT_STREQ(CSStrtok(nullptr, " "), "b");
  EXPECT_STREQ(CSiStrtok(nullptr, " "), "2");
}

// --- Searching ------------------------------------------------------------------------------------

template <class Character>
void CheckSearches(const Family<Character>& family) {
  struct CharacterCase {
    int number;
    const char* text;
    char character;
    int first;  // index, -1 for NULL
    int last;
  };
  const CharacterCase character_cases[] = {
      {1, "abca", 'a', 0, 3},   {2, "abca", 'c', 2, 2},
      {3, "abca", 'x', -1, -1}, {4, "abca", '\0', 4, 4},          // the terminator can be found
      {5, "", 'a', -1, -1},     {6, "x\xE4y\xE4", '\xE4', 1, 3},  // characters above 0x7F
  };
  for (const CharacterCase& c : character_cases) {
    std::basic_string<Character> text = Text<Character>(c.text);
    Character wanted = Text<Character>(std::string(1, c.character))[0];
    const Character* first = family.strchr(text.c_str(), wanted);
    const Character* last = family.strrchr(text.c_str(), wanted);
    EXPECT_EQ(first == nullptr ? -1 : first - text.c_str(), c.first)
        << family.name << " Strchr case " << c.number;
    EXPECT_EQ(last == nullptr ? -1 : last - text.c_str(), c.last)
        << family.name << " Strrchr case " << c.number;
  }

  struct PatternCase {
    int number;
    const char* text;
    const char* pattern;
    int found;  // index, -1 for NULL
  };
  const PatternCase pattern_cases[] = {
      {1, "hello", "ll", 2},
      {2, "hello", "", 0},  // an empty pattern gives the string itself
      {3, "", "", 0},
      {4, "hello", "lo!", -1},  // runs into the end
      {5, "aaab", "aab", 1},    // a partial match is taken back
      {6, "", "a", -1},
      {7, "hello", "hello", 0},
      {8, "hello", "helloo", -1},
      {9,
       "ab\xE4"
       "cd",
       "\xE4"
       "c",
       2},
  };
  for (const PatternCase& c : pattern_cases) {
    std::basic_string<Character> text = Text<Character>(c.text);
    std::basic_string<Character> pattern = Text<Character>(c.pattern);
    const Character* found = family.strstr(text.c_str(), pattern.c_str());
    EXPECT_EQ(found == nullptr ? -1 : found - text.c_str(), c.found)
        << family.name << " Strstr case " << c.number;
  }
}

TEST(StringsSearch, CharactersAndPatterns) {
  CheckSearches(kCS);
  CheckSearches(kCSi);
  CheckSearches(kCSw);
}

// --- Length, copy, append -------------------------------------------------------------------------

template <class Character>
void CheckLengthAndCopies(const Family<Character>& family) {
  EXPECT_EQ(family.strlen(Text<Character>("abc").c_str()), 3) << family.name;
  EXPECT_EQ(family.strlen(Text<Character>("").c_str()), 0) << family.name;
  EXPECT_EQ(family.strlen(Text<Character>("\xE4\xFF").c_str()), 2) << family.name;

  struct Case {
    int number;
    const char* source;
    unsigned short count;
    std::string expected;  // the first 8 characters of the destination afterwards ('Z': untouched)
  };
  const Case cases[] = {
      {1, "abc", 5, std::string("abc\0\0ZZZ", 8)},  // padded with 0 up to count
      {2, "abcdef", 3, "abcZZZZZ"},                 // cut: no terminator
      {3, "abc", 3, "abcZZZZZ"},                    // exact fit: still no terminator
      {4, "abc", 4, std::string("abc\0ZZZZ", 8)},
      {5, "abc", 0, "ZZZZZZZZ"},  // nothing written
      {6, "", 2, std::string("\0\0ZZZZZZ", 8)},
  };
  for (const Case& c : cases) {
    std::basic_string<Character> destination = Text<Character>("ZZZZZZZZ");
    std::basic_string<Character> source = Text<Character>(c.source);
    Character* result = family.strncpy(destination.data(), source.c_str(), c.count);
    EXPECT_EQ(result, destination.data()) << family.name << " Strncpy case " << c.number;
    EXPECT_EQ(Show(destination), Show(Text<Character>(c.expected)))
        << family.name << " Strncpy case " << c.number;
  }

  std::basic_string<Character> buffer = Text<Character>(std::string(12, 'Z'));
  EXPECT_EQ(family.strcpy(buffer.data(), Text<Character>("ab").c_str()), buffer.data()) << family.name;
  EXPECT_EQ(family.strcat(buffer.data(), Text<Character>("cd").c_str()), buffer.data()) << family.name;
  EXPECT_EQ(family.strcat(buffer.data(), Text<Character>("").c_str()), buffer.data()) << family.name;
  EXPECT_EQ(Show(buffer), Show(Text<Character>(std::string("abcd\0ZZZZZZZ", 12)))) << family.name;
}

TEST(StringsCopy, LengthCopyAndAppend) {
  CheckLengthAndCopies(kCS);
  CheckLengthAndCopies(kCSi);
  CheckLengthAndCopies(kCSw);
}

// Wide strings longer than 65,535 units: the 16-bit length keeps its cut value for callers that
// read it, but appends and copies go by the full length.
TEST(StringsCopy, WideStringsBeyondSixteenBits) {
  constexpr std::size_t kLength = 70000;  // 4,464 in 16 bits
  std::u16string text(kLength, u'a');
  EXPECT_EQ(CSwStrlen(text.c_str()), static_cast<unsigned short>(kLength));

  std::vector<char16_t> buffer(kLength + 8, u'W');
  EXPECT_EQ(CSwStrcpy(buffer.data(), text.c_str()), buffer.data());
  EXPECT_EQ(std::u16string(buffer.data()).size(), kLength);
  EXPECT_EQ(CSwStrcat(buffer.data(), u"bc"), buffer.data());
  EXPECT_EQ(std::u16string(buffer.data()), text + u"bc") << "appended at the end, not at unit 4,464";
  EXPECT_EQ(buffer[kLength + 3], u'W');
}

// The 8-bit families go through lstrlenA, lstrcpyA and lstrcatA and tolerate NULL where those do.
TEST(StringsCopy, NarrowFamiliesTolerateNullLikeTheWindowsFunctions) {
  EXPECT_EQ(CSStrlen(nullptr), 0);  // lstrlenA answers 0 for NULL
  EXPECT_EQ(CSiStrlen(nullptr), 0);
  char buffer[8] = "keep";
  EXPECT_EQ(CSStrcpy(nullptr, "x"), nullptr);  // lstrcpyA answers NULL for a bad pointer
  EXPECT_EQ(CSStrcpy(buffer, nullptr), nullptr);
  EXPECT_EQ(CSStrcat(nullptr, "x"), nullptr);  // so does lstrcatA
  EXPECT_EQ(CSiStrcat(nullptr, "x"), nullptr);
  EXPECT_EQ(CSiStrcpy(nullptr, "x"), nullptr);
}

// --- Comparison -----------------------------------------------------------------------------------

template <class Character>
void CheckComparisons(const Family<Character>& family) {
  struct Case {
    int number;
    const char* first;
    const char* second;
    unsigned short count;  // for the counted forms
    int exact;             // Strcmp: exactly -1, 0 or 1
    int ignoring_case;     // Strcmpi: the sign
    int counted;           // Strncmp over count: the sign
    int counted_ignoring;  // Strncmpi over count: the sign
  };
  const Case cases[] = {
      {1, "a", "b", 1, -1, -1, -1, -1},
      {2, "\xE4xyz", "z", 1, 1, 1, 1, 1},  // 0xE4 sorts after z: unsigned comparison
      {3, "abc", "abc", 3, 0, 0, 0, 0},
      {4, "ab", "abc", 3, -1, -1, -1, -1},  // the shorter sorts first
      {5, "abc", "ab", 3, 1, 1, 1, 1},
      {6, "ABC", "abc", 3, -1, 0, -1, 0},
      {7, "abcx", "ABCy", 3, 1, -1, 1, 0},  // the counted forms stop after count
      {8, "abc", "xyz", 0, -1, -1, 0, 0},   // count 0 compares nothing
      {9, "\xE4", "\xC4", 1, 1, 1, 1, 1},   // no case above 0x7F
      {10, "_", "A", 1, 1, -1, 1, -1},      // case is folded down to a-z
      {11, "", "", 5, 0, 0, 0, 0},
      {12, "a\x80", "a\x7F", 2, 1, 1, 1, 1},
  };
  for (const Case& c : cases) {
    std::basic_string<Character> first = Text<Character>(c.first);
    std::basic_string<Character> second = Text<Character>(c.second);
    EXPECT_EQ(family.strcmp(first.c_str(), second.c_str()), c.exact)
        << family.name << " Strcmp case " << c.number;
    EXPECT_EQ(SignOf(family.strcmpi(first.c_str(), second.c_str())), c.ignoring_case)
        << family.name << " Strcmpi case " << c.number;
    EXPECT_EQ(SignOf(family.strncmp(first.c_str(), second.c_str(), c.count)), c.counted)
        << family.name << " Strncmp case " << c.number;
    EXPECT_EQ(SignOf(family.strncmpi(first.c_str(), second.c_str(), c.count)), c.counted_ignoring)
        << family.name << " Strncmpi case " << c.number;
  }
}

TEST(StringsCompare, UnsignedAndCaseFolded) {
  CheckComparisons(kCS);
  CheckComparisons(kCSi);
  CheckComparisons(kCSw);
}

TEST(StringsCompare, WideUnitsCompareAsUnsigned16Bit) {
  EXPECT_EQ(CSwStrcmp(u"\uFFFF", u"\u0100"), 1);
  EXPECT_EQ(CSwStrcmp(u"\u0100", u"\u00FF"), 1);
  EXPECT_EQ(SignOf(CSwStrcmpi(u"\u0141", u"\u0161")), -1);  // no case beyond ASCII
}

}  // namespace
