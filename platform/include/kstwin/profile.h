// Profile (INI file) functions: the private-profile forms on any file, the win.ini forms on the
// machine's WIN.INI, and the one wide form the system calls (the profile-cache flush).
#pragma once

#include "kstwin/errors.h"
#include "kstwin/types.h"

extern "C" {

// Reads a value, or a list (lpAppName NULL: the section names; lpKeyName NULL: the key names of
// the section), from a profile file.
// in: lpAppName, lpKeyName (may be NULL), lpDefault (NULL is ""), nSize, lpFileName (a bare name
// is in the Windows directory). out: lpReturnedString.
// Returns the characters copied without the terminator: size - 1 when a value was cut, size - 2
// when a list was cut (ERROR_MORE_DATA then). The default is answered when the file, section or
// key is missing (ERROR_FILE_NOT_FOUND when the file is); a NULL buffer answers 0.
KSTWIN_API DWORD WINAPI GetPrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpDefault,
                                                 LPSTR lpReturnedString, DWORD nSize, LPCSTR lpFileName);

// Reads a value of a profile file as an unsigned integer (see kst::profile::ParseProfileInteger).
// in: lpAppName, lpKeyName, nDefault, lpFileName. Returns nDefault when the file, section or key
// is missing (ERROR_FILE_NOT_FOUND when the file is) or a name is NULL (ERROR_INVALID_PARAMETER).
KSTWIN_API UINT WINAPI GetPrivateProfileIntA(LPCSTR lpAppName, LPCSTR lpKeyName, INT nDefault,
                                             LPCSTR lpFileName);

// Reads every entry of a section as "key=value" strings, each zero-terminated, one more zero
// after the last.
// in: lpAppName, nSize, lpFileName. out: lpReturnedString.
// Returns the characters copied without the last zero; size - 2 when the list was cut
// (ERROR_MORE_DATA). A missing file or section gives an empty list; a NULL section or buffer
// answers 0 with ERROR_INVALID_PARAMETER.
KSTWIN_API DWORD WINAPI GetPrivateProfileSectionA(LPCSTR lpAppName, LPSTR lpReturnedString, DWORD nSize,
                                                  LPCSTR lpFileName);

// Reads the names of every section of a profile file (lpFileName NULL: WIN.INI), as
// GetPrivateProfileStringA with a NULL section does.
KSTWIN_API DWORD WINAPI GetPrivateProfileSectionNamesA(LPSTR lpszReturnBuffer, DWORD nSize,
                                                       LPCSTR lpFileName);

// Writes a value into a profile file, or deletes a key (lpString NULL) or a whole section
// (lpKeyName NULL). Missing files and sections are created; other lines keep their place.
// in: lpAppName, lpKeyName, lpString, lpFileName.
// Returns TRUE on success. FALSE: the flush form (all three names NULL: no write is ever held
// back, and Windows answers FALSE after a flush), a NULL section (ERROR_INVALID_PARAMETER), a name
// or value with a line break (ERROR_INVALID_PARAMETER), or the file's error (ERROR_PATH_NOT_FOUND
// for a missing folder, ERROR_ACCESS_DENIED for a read-only file, ...), the file then unchanged.
KSTWIN_API BOOL WINAPI WritePrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpString,
                                                  LPCSTR lpFileName);

// Replaces the entries of a section with a double-zero-terminated list of "key=value" strings,
// creating the file and section when missing (see kst::profile::ProfileDocument::ReplaceSection).
// in: lpAppName, lpString, lpFileName. Returns TRUE on success; FALSE with ERROR_INVALID_PARAMETER
// for a NULL section or list or a line break in them, or with the file's error.
KSTWIN_API BOOL WINAPI WritePrivateProfileSectionA(LPCSTR lpAppName, LPCSTR lpString, LPCSTR lpFileName);

KSTWIN_API DWORD WINAPI GetProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpDefault,
                                          LPSTR lpReturnedString, DWORD nSize);
KSTWIN_API UINT WINAPI GetProfileIntA(LPCSTR lpAppName, LPCSTR lpKeyName, INT nDefault);
KSTWIN_API BOOL WINAPI WriteProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpString);
KSTWIN_API BOOL WINAPI WriteProfileSectionA(LPCSTR lpAppName, LPCSTR lpString);

// The wide form, for the one use the system has: the profile-cache flush (NULL section, key and
// value) after it changed an INI-file mapping in the registry. No write is ever held back, so the
// flush does nothing and answers TRUE, the last error left alone. Any other use is narrowed to
// Windows-1252 and written by WritePrivateProfileStringA.
KSTWIN_API BOOL WINAPI WritePrivateProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpString,
                                                  LPCWSTR lpFileName);

}  // extern "C"
