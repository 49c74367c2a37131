// String functions of the Windows interface: the lstr family, case conversion and the wsprintf
// family. 8-bit text is Windows-1252 (the machine's ANSI code page, see GetACP).
#pragma once

#include <cstdarg>

#include "kstwin/errors.h"
#include "kstwin/types.h"

extern "C" {

// --- The lstr family ---------------------------------------------------------------------------

// Length of a string without the terminator, in characters (lstrlenA) or UTF-16 units (lstrlenW).
// NULL: 0, as Windows answers.
KSTWIN_API int WINAPI lstrlenA(LPCSTR text);
KSTWIN_API int WINAPI lstrlenW(LPCWSTR text);

// Copies source with its terminator into destination. Result: destination; NULL when either is NULL
// (nothing is written).
KSTWIN_API LPSTR WINAPI lstrcpyA(LPSTR destination, LPCSTR source);
KSTWIN_API LPWSTR WINAPI lstrcpyW(LPWSTR destination, LPCWSTR source);

// Copies at most max_length - 1 characters of source and always a terminator (for max_length > 0).
// max_length <= 0: nothing is written. Result: destination; NULL when either is NULL.
KSTWIN_API LPSTR WINAPI lstrcpynA(LPSTR destination, LPCSTR source, int max_length);

// Appends source to destination. Result: destination; NULL when either is NULL (nothing is
// written).
KSTWIN_API LPSTR WINAPI lstrcatA(LPSTR destination, LPCSTR source);

// Compares two strings in the order of a word sort: symbols before digits before letters, accented
// letters beside their base letters (the accent decides only between otherwise equal strings),
// lower case before upper case (lstrcmpA only), hyphens and apostrophes counted last.
// Result: -1, 0 or 1. NULL sorts before every string; two NULLs are equal.
KSTWIN_API int WINAPI lstrcmpA(LPCSTR first, LPCSTR second);
// The same without regard to case: -1, 0 or 1.
KSTWIN_API int WINAPI lstrcmpiA(LPCSTR first, LPCSTR second);

// --- Case conversion (Windows-1252 letters, accented ones included) -----------------------------

// Upper (CharUpperA) or lower (CharLowerA) case of one character or, in place, of a string. A
// pointer whose high word is 0 carries one character in its low byte: the result carries the
// converted character the same way. Otherwise the string is converted in place and returned.
KSTWIN_API LPSTR WINAPI CharUpperA(LPSTR text_or_character);
KSTWIN_API LPSTR WINAPI CharLowerA(LPSTR text_or_character);

// Converts length characters in place (terminators included) to upper (CharUpperBuffA) or lower
// case. Result: the number converted (length); 0 for NULL.
KSTWIN_API DWORD WINAPI CharUpperBuffA(LPSTR text, DWORD length);
KSTWIN_API DWORD WINAPI CharLowerBuffA(LPSTR text, DWORD length);

// --- The wsprintf family -----------------------------------------------------------------------
// Format: %[-][#][0][width][.precision][h|l|w|I]type with the types c C d i u x X p s S and %%;
// no floating point. h selects a short number, an 8-bit character or string; l (or w) a long
// number, a 16-bit character or string. Precision: numbers, the minimum digits (at least 1);
// strings, the most characters. A character of value 0 writes nothing; a NULL string writes
// "(null)". A % before any other character writes that character.
// NOTE: at most 1023 characters are stored, then the terminator: the output always fits the
// documented largest buffer of 1024 characters.
// Result: the characters stored without the terminator.

// wvsprintfA and wsprintfA format 8-bit text, wvsprintfW and wsprintfW UTF-16 text, into output
// (room for 1024 characters, the terminator included); the v forms take the arguments as a va_list.
KSTWIN_API int WINAPI wvsprintfA(LPSTR output, LPCSTR format, va_list arguments);
KSTWIN_API int WINAPIV wsprintfA(LPSTR output, LPCSTR format, ...);
KSTWIN_API int WINAPI wvsprintfW(LPWSTR output, LPCWSTR format, va_list arguments);
KSTWIN_API int WINAPIV wsprintfW(LPWSTR output, LPCWSTR format, ...);

}  // extern "C"
