// The CS family: 8-bit ANSI string functions.
#include "csstring.h"

#include <windows.h>

#include <cstdarg>

#include "csstring_family.h"

namespace {

// NOTE: a char argument is widened with sign extension, so bytes above 0x7F arrive negative;
// the fixed locale then answers 0 for them in every class test and leaves them unchanged.
int Widen(char character) {
  return static_cast<signed char>(character);
}

// The position of CSStrtok, one per thread.
thread_local char* strtok_position = nullptr;

}  // namespace

extern "C" {

// Decimal text of value into buffer (in, out: room for 12 characters). Returns buffer.
char* CSInttotext(int value, char* buffer) {
  return csstring::IntegerToText(value, buffer);
}

// Integer value of text (in): leading white space, an optional sign, the decimal digits up to the
// first non-digit. 0 when there are no digits.
int CSTexttoint(const char* text) {
  return csstring::TextToInteger(text);
}

// Formats into buffer (out, at most 1024 characters with the terminator) with the Windows wsprintf
// format set (no floating point). Returns the number of characters stored without the terminator.
int CSSprintf(char* buffer, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  int stored = wvsprintfA(buffer, format, arguments);
  va_end(arguments);
  return stored;
}

// Upper case of a-z; every other value comes back unchanged (sign-extended).
int CSToupper(char character) {
  return csstring::ToUpperValue(Widen(character));
}

// Lower case of A-Z; every other value comes back unchanged (sign-extended).
int CSTolower(char character) {
  return csstring::ToLowerValue(Widen(character));
}

// Next token of string (in, out: the delimiter after the token becomes 0); NULL string continues
// the calling thread's previous string. Returns the token, NULL when none is left.
char* CSStrtok(char* string, const char* delimiters) {
  return csstring::NextToken(string, delimiters, strtok_position);
}

// First occurrence of character in string (the terminator can be found); NULL when absent.
char* CSStrchr(const char* string, char character) {
  return csstring::FindFirst(string, character);
}

// Last occurrence of character in string; NULL when absent.
char* CSStrrchr(const char* string, char character) {
  return csstring::FindLast(string, character);
}

// First occurrence of pattern in string, string itself for an empty pattern; NULL when absent.
char* CSStrstr(const char* string, const char* pattern) {
  return csstring::FindSubstring(string, pattern);
}

// Length of string in characters. lstrlenA answers 0 for NULL.
unsigned short CSStrlen(const char* string) {
  return static_cast<unsigned short>(lstrlenA(string));
}

// Copies at most count characters of source into destination (out), padding with 0 up to count;
// no terminator when source has count or more characters. Returns destination.
char* CSStrncpy(char* destination, const char* source, unsigned short count) {
  return csstring::CopyCounted(destination, source, count);
}

// Copies source with its terminator into destination (out). Returns what lstrcpyA answers:
// destination, or NULL when lstrcpyA refuses a bad pointer.
char* CSStrcpy(char* destination, const char* source) {
  return lstrcpyA(destination, source);
}

// Compares ignoring the case of A-Z, characters as unsigned values: -1, 0 or 1.
int CSStrcmpi(const char* first, const char* second) {
  return csstring::Compare(first, second, csstring::kNoLimit, csstring::CaseRule::IgnoreAsciiCase);
}

// The same over at most count characters; 0 for count 0.
int CSStrncmpi(const char* first, const char* second, unsigned short count) {
  return csstring::Compare(first, second, count, csstring::CaseRule::IgnoreAsciiCase);
}

// Compares at most count characters as unsigned values: -1, 0 or 1; 0 for count 0.
int CSStrncmp(const char* first, const char* second, unsigned short count) {
  return csstring::Compare(first, second, count, csstring::CaseRule::Exact);
}

// -1, 0 or 1 by the first differing character taken as unsigned.
int CSStrcmp(const char* first, const char* second) {
  return csstring::Compare(first, second, csstring::kNoLimit, csstring::CaseRule::Exact);
}

// Appends source to destination (in, out). Returns what lstrcatA answers: destination, or NULL
// when lstrcatA refuses a bad pointer.
char* CSStrcat(char* destination, const char* source) {
  return lstrcatA(destination, source);
}

// Non-zero for a-z.
int CSIslower(char character) {
  return csstring::IsLowerValue(Widen(character)) ? 1 : 0;
}

// Non-zero for A-Z.
int CSIsupper(char character) {
  return csstring::IsUpperValue(Widen(character)) ? 1 : 0;
}

// Non-zero for A-Z and a-z.
int CSIsalpha(char character) {
  return csstring::IsLetterValue(Widen(character)) ? 1 : 0;
}

// Non-zero for A-Z, a-z and 0-9.
int CSIsalnum(char character) {
  return csstring::IsLetterOrDigitValue(Widen(character)) ? 1 : 0;
}

}  // extern "C"
