// The algorithms shared by the three string families, written once over the character type.
// Internal to the library: the families' exported functions call these.
#pragma once

namespace csstring {

// Fixed-locale classes of a widened character value: only ASCII letters and digits count.
inline bool IsLowerValue(int value) {
  return value >= 'a' && value <= 'z';
}
inline bool IsUpperValue(int value) {
  return value >= 'A' && value <= 'Z';
}
inline bool IsDigitValue(int value) {
  return value >= '0' && value <= '9';
}
inline bool IsLetterValue(int value) {
  return IsUpperValue(value) || IsLowerValue(value);
}
inline bool IsLetterOrDigitValue(int value) {
  return IsLetterValue(value) || IsDigitValue(value);
}
inline int ToUpperValue(int value) {
  return IsLowerValue(value) ? value - ('a' - 'A') : value;
}
inline int ToLowerValue(int value) {
  return IsUpperValue(value) ? value + ('a' - 'A') : value;
}

// Character code as an unsigned value, for comparisons (0xE4 sorts after 'z').
inline unsigned UnsignedCode(char character) {
  return static_cast<unsigned char>(character);
}
inline unsigned UnsignedCode(char16_t character) {
  return character;
}

// Case-folded unsigned code for the case-insensitive comparisons; folds A-Z down to a-z.
template <class Character>
unsigned FoldedCode(Character character) {
  unsigned code = UnsignedCode(character);
  return (code >= 'A' && code <= 'Z') ? code + ('a' - 'A') : code;
}

inline int Sign(unsigned first, unsigned second) {
  return first < second ? -1 : (first > second ? 1 : 0);
}

// Writes the decimal text of value into buffer (at most 11 characters and a terminator).
template <class Character>
Character* IntegerToText(int value, Character* buffer) {
  // The magnitude is taken in unsigned arithmetic so that INT_MIN has one too.
  unsigned magnitude = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
  Character reversed[10];
  int digit_count = 0;
  do {
    reversed[digit_count++] = static_cast<Character>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  Character* out = buffer;
  if (value < 0) *out++ = static_cast<Character>('-');
  while (digit_count > 0) *out++ = reversed[--digit_count];
  *out = 0;
  return buffer;
}

inline bool IsWhiteSpaceCode(unsigned code) {
  return code == ' ' || (code >= '\t' && code <= '\r');
}

// Leading white space, an optional sign, then decimal digits up to the first non-digit.
// NOTE: out-of-range values wrap modulo 2^32 instead of saturating; no caller passes them.
template <class Character>
int TextToInteger(const Character* text) {
  while (IsWhiteSpaceCode(UnsignedCode(*text))) ++text;
  bool negative = false;
  if (*text == '-' || *text == '+') negative = (*text++ == '-');
  unsigned accumulated = 0;
  while (IsDigitValue(static_cast<int>(UnsignedCode(*text)))) {
    accumulated = accumulated * 10u + (UnsignedCode(*text++) - '0');
  }
  return static_cast<int>(negative ? 0u - accumulated : accumulated);
}

template <class Character>
bool IsDelimiter(Character character, const Character* delimiters) {
  for (; *delimiters != 0; ++delimiters) {
    if (*delimiters == character) return true;
  }
  return false;
}

// strtok over a caller-held position (one per thread and family).
template <class Character>
Character* NextToken(Character* string, const Character* delimiters, Character*& position) {
  Character* scan = string != nullptr ? string : position;
  if (scan == nullptr) return nullptr;
  while (*scan != 0 && IsDelimiter(*scan, delimiters)) ++scan;
  if (*scan == 0) {
    position = nullptr;
    return nullptr;
  }
  Character* token = scan;
  while (*scan != 0 && !IsDelimiter(*scan, delimiters)) ++scan;
  if (*scan != 0) {
    *scan = 0;
    position = scan + 1;
  } else {
    position = nullptr;
  }
  return token;
}

// First occurrence of character; the terminator itself can be found.
template <class Character>
Character* FindFirst(const Character* string, Character character) {
  for (;; ++string) {
    if (*string == character) return const_cast<Character*>(string);
    if (*string == 0) return nullptr;
  }
}

// Last occurrence of character; as with strrchr, searching for 0 finds the terminator.
template <class Character>
Character* FindLast(const Character* string, Character character) {
  const Character* found = nullptr;
  for (;; ++string) {
    if (*string == character) found = string;
    if (*string == 0) return const_cast<Character*>(found);
  }
}

// First occurrence of pattern in string; string itself for an empty pattern.
template <class Character>
Character* FindSubstring(const Character* string, const Character* pattern) {
  if (*pattern == 0) return const_cast<Character*>(string);
  for (; *string != 0; ++string) {
    const Character* candidate = string;
    const Character* wanted = pattern;
    while (*wanted != 0 && *candidate == *wanted) {
      ++candidate;
      ++wanted;
    }
    if (*wanted == 0) return const_cast<Character*>(string);
  }
  return nullptr;
}

// The full length; the exported 16-bit length functions cut it for their callers, but copies and
// appends never go by a cut length.
template <class Character>
unsigned long Length(const Character* string) {
  const Character* end = string;
  while (*end != 0) ++end;
  return static_cast<unsigned long>(end - string);
}

// strncpy: at most count characters, padded with 0 up to count, no terminator when cut.
template <class Character>
Character* CopyCounted(Character* destination, const Character* source, unsigned short count) {
  unsigned index = 0;
  for (; index < count && source[index] != 0; ++index) destination[index] = source[index];
  for (; index < count; ++index) destination[index] = 0;
  return destination;
}

template <class Character>
Character* CopyWhole(Character* destination, const Character* source) {
  Character* out = destination;
  while ((*out++ = *source++) != 0) {
  }
  return destination;
}

template <class Character>
Character* Append(Character* destination, const Character* source) {
  CopyWhole(destination + Length(destination), source);
  return destination;
}

enum class CaseRule { Exact, IgnoreAsciiCase };

// Compares at most limit characters as unsigned codes; -1, 0 or 1.
template <class Character>
int Compare(const Character* first, const Character* second, unsigned long limit, CaseRule rule) {
  for (unsigned long index = 0; index < limit; ++index) {
    unsigned a = rule == CaseRule::IgnoreAsciiCase ? FoldedCode(first[index]) : UnsignedCode(first[index]);
    unsigned b = rule == CaseRule::IgnoreAsciiCase ? FoldedCode(second[index]) : UnsignedCode(second[index]);
    if (a != b) return Sign(a, b);
    if (a == 0) return 0;
  }
  return 0;
}

constexpr unsigned long kNoLimit = ~0ul;

}  // namespace csstring
