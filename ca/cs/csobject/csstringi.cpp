// The CSi family: string functions over the internal character type. iChar is char, so every
// member does exactly what its CS twin does; only CSiStrtok keeps a position of its own.
#include "csstring.h"

#include <windows.h>

#include <cstdarg>

#include "csstring_family.h"

namespace {

// The position of CSiStrtok, one per thread, separate from CSStrtok's so that interleaved
// tokenising in the two families does not mix.
thread_local iChar* strtok_position = nullptr;

}  // namespace

extern "C" {

// Decimal text of value into buffer (out: room for 12 characters). Returns buffer.
iChar* CSiInttotext(int value, iChar* buffer) {
  return CSInttotext(value, buffer);
}

// Integer value of text (in), as CSTexttoint.
int CSiTexttoint(const iChar* text) {
  return CSTexttoint(text);
}

// Formats into buffer (out, at most 1024 characters with the terminator) through wvsprintfA.
// Returns the number of characters stored without the terminator.
int CSiSprintf(iChar* buffer, const iChar* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  int stored = wvsprintfA(buffer, format, arguments);
  va_end(arguments);
  return stored;
}

// Upper case of a-z; every other value unchanged (sign-extended, as CSToupper).
int CSiToupper(iChar character) {
  return CSToupper(character);
}

// Lower case of A-Z; every other value unchanged (sign-extended, as CSTolower).
int CSiTolower(iChar character) {
  return CSTolower(character);
}

// Next token of string (in, out); NULL continues the calling thread's previous CSi string.
// Returns the token, NULL when none is left.
iChar* CSiStrtok(iChar* string, const iChar* delimiters) {
  return csstring::NextToken(string, delimiters, strtok_position);
}

// First occurrence of character (the terminator can be found); NULL when absent.
iChar* CSiStrchr(const iChar* string, iChar character) {
  return CSStrchr(string, character);
}

// Last occurrence of character; NULL when absent.
iChar* CSiStrrchr(const iChar* string, iChar character) {
  return CSStrrchr(string, character);
}

// First occurrence of pattern, string itself for an empty pattern; NULL when absent.
iChar* CSiStrstr(const iChar* string, const iChar* pattern) {
  return CSStrstr(string, pattern);
}

// Length in characters through lstrlenA; 0 for NULL.
unsigned short CSiStrlen(const iChar* string) {
  return CSStrlen(string);
}

// strncpy rules: at most count characters, padded with 0, no terminator when cut. Returns
// destination.
iChar* CSiStrncpy(iChar* destination, const iChar* source, unsigned short count) {
  return CSStrncpy(destination, source, count);
}

// Copies with the terminator through lstrcpyA; its answer.
iChar* CSiStrcpy(iChar* destination, const iChar* source) {
  return CSStrcpy(destination, source);
}

// Compares ignoring the case of A-Z, unsigned: -1, 0 or 1.
int CSiStrcmpi(const iChar* first, const iChar* second) {
  return CSStrcmpi(first, second);
}

// The same over at most count characters; 0 for count 0.
int CSiStrncmpi(const iChar* first, const iChar* second, unsigned short count) {
  return CSStrncmpi(first, second, count);
}

// Compares at most count characters, unsigned: -1, 0 or 1; 0 for count 0.
int CSiStrncmp(const iChar* first, const iChar* second, unsigned short count) {
  return CSStrncmp(first, second, count);
}

// -1, 0 or 1 by the first differing character taken as unsigned.
int CSiStrcmp(const iChar* first, const iChar* second) {
  return CSStrcmp(first, second);
}

// Appends through lstrcatA; its answer.
iChar* CSiStrcat(iChar* destination, const iChar* source) {
  return CSStrcat(destination, source);
}

// Non-zero for a-z.
int CSiIslower(iChar character) {
  return CSIslower(character);
}

// Non-zero for A-Z.
int CSiIsupper(iChar character) {
  return CSIsupper(character);
}

// Non-zero for A-Z and a-z.
int CSiIsalpha(iChar character) {
  return CSIsalpha(character);
}

// Non-zero for A-Z, a-z and 0-9.
int CSiIsalnum(iChar character) {
  return CSIsalnum(character);
}

}  // extern "C"
