// The CSw family: UTF-16 string functions over 16-bit code units (char16_t).
#include "csstring.h"

#include <windows.h>

#include <cstdarg>

#include "csstring_family.h"

namespace {

// Room of the 8-bit text through which CSwInttotext and CSwTexttoint go.
constexpr unsigned kNarrowTextSize = 20;

// The position of CSwStrtok, one per thread.
thread_local char16_t* strtok_position = nullptr;

int Widen(char16_t character) {
  return character;
}

}  // namespace

extern "C" {

// Decimal text of value into buffer (out). The text is made as 8-bit text and widened; at most
// 20 characters with the terminator are written. Returns buffer.
char16_t* CSwInttotext(int value, char16_t* buffer) {
  char narrow[kNarrowTextSize] = {};
  CSInttotext(value, narrow);
  for (unsigned index = 0; index < kNarrowTextSize; ++index) {
    buffer[index] = static_cast<unsigned char>(narrow[index]);
    if (narrow[index] == 0) break;
  }
  return buffer;
}

// Integer value of text (in), as CSTexttoint.
// NOTE: the text is first narrowed into 20 bytes, so only its first 19 characters take part; a
// longer text converts only as far as those. Code units above 0x7F narrow to '?' (as a Windows
// narrowing to the default character does), so no such unit can pass for a digit or a blank.
int CSwTexttoint(const char16_t* text) {
  char narrow[kNarrowTextSize] = {};
  for (unsigned index = 0; index + 1 < kNarrowTextSize && text[index] != 0; ++index) {
    narrow[index] = text[index] <= 0x7F ? static_cast<char>(text[index]) : '?';
  }
  return CSTexttoint(narrow);
}

// Formats into buffer (out, at most 1024 characters with the terminator) through wvsprintfW.
// Returns the number of characters stored without the terminator.
int CSwSprintf(char16_t* buffer, const char16_t* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  int stored = wvsprintfW(buffer, format, arguments);
  va_end(arguments);
  return stored;
}

// Upper case of a-z; every other code unit unchanged.
int CSwToupper(char16_t character) {
  return csstring::ToUpperValue(Widen(character));
}

// Lower case of A-Z; every other code unit unchanged.
int CSwTolower(char16_t character) {
  return csstring::ToLowerValue(Widen(character));
}

// Next token of string (in, out); NULL continues the calling thread's previous CSw string.
// Returns the token, NULL when none is left.
char16_t* CSwStrtok(char16_t* string, const char16_t* delimiters) {
  return csstring::NextToken(string, delimiters, strtok_position);
}

// First occurrence of character (the terminator can be found); NULL when absent.
char16_t* CSwStrchr(const char16_t* string, char16_t character) {
  return csstring::FindFirst(string, character);
}

// Last occurrence of character; NULL when absent.
char16_t* CSwStrrchr(const char16_t* string, char16_t character) {
  return csstring::FindLast(string, character);
}

// First occurrence of pattern, string itself for an empty pattern; NULL when absent.
char16_t* CSwStrstr(const char16_t* string, const char16_t* pattern) {
  return csstring::FindSubstring(string, pattern);
}

// Length of string in code units, cut to 16 bits like every length of this interface.
unsigned short CSwStrlen(const char16_t* string) {
  return static_cast<unsigned short>(csstring::Length(string));
}

// strncpy rules: at most count units, padded with 0, no terminator when cut. Returns destination.
char16_t* CSwStrncpy(char16_t* destination, const char16_t* source, unsigned short count) {
  return csstring::CopyCounted(destination, source, count);
}

// Copies source with its terminator into destination (out). Returns destination.
char16_t* CSwStrcpy(char16_t* destination, const char16_t* source) {
  return csstring::CopyWhole(destination, source);
}

// Compares ignoring the case of A-Z, code units as unsigned values: -1, 0 or 1.
int CSwStrcmpi(const char16_t* first, const char16_t* second) {
  return csstring::Compare(first, second, csstring::kNoLimit, csstring::CaseRule::IgnoreAsciiCase);
}

// The same over at most count units; 0 for count 0.
int CSwStrncmpi(const char16_t* first, const char16_t* second, unsigned short count) {
  return csstring::Compare(first, second, count, csstring::CaseRule::IgnoreAsciiCase);
}

// Compares at most count units: -1, 0 or 1; 0 for count 0.
int CSwStrncmp(const char16_t* first, const char16_t* second, unsigned short count) {
  return csstring::Compare(first, second, count, csstring::CaseRule::Exact);
}

// -1, 0 or 1 by the first differing code unit.
int CSwStrcmp(const char16_t* first, const char16_t* second) {
  return csstring::Compare(first, second, csstring::kNoLimit, csstring::CaseRule::Exact);
}

// Appends source to destination (in, out). Returns destination.
char16_t* CSwStrcat(char16_t* destination, const char16_t* source) {
  return csstring::Append(destination, source);
}

// Non-zero for a-z.
int CSwIslower(char16_t character) {
  return csstring::IsLowerValue(Widen(character)) ? 1 : 0;
}

// Non-zero for A-Z.
int CSwIsupper(char16_t character) {
  return csstring::IsUpperValue(Widen(character)) ? 1 : 0;
}

// Non-zero for A-Z and a-z.
int CSwIsalpha(char16_t character) {
  return csstring::IsLetterValue(Widen(character)) ? 1 : 0;
}

// Non-zero for A-Z, a-z and 0-9.
int CSwIsalnum(char16_t character) {
  return csstring::IsLetterOrDigitValue(Widen(character)) ? 1 : 0;
}

}  // extern "C"
