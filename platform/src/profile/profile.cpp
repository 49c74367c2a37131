// Profile (INI file) functions. One reader and one writer serve every form: the win.ini forms
// name the machine's WIN.INI and call the private-profile workers; the wide form narrows its
// arguments and calls the ANSI one. Files are real files of the machine, read and written by
// profile_store.cpp; every edit works in one pass over the file's lines (profile_parser.cpp), so
// a write costs time in proportion to the file's size, however many lines it writes.
#include "kstwin/profile.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/exception_guard.h"
#include "profile/profile_internal.h"

using kst::profile::ProfileDocument;

extern "C" {

// Picks its answer by which arguments are null. A null section lists every section name, a null
// key lists the keys of that section, and otherwise it answers one value or the default; each list
// goes out as zero-terminated names.
KSTWIN_API DWORD WINAPI GetPrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpDefault,
                                                 LPSTR lpReturnedString, DWORD nSize, LPCSTR lpFileName) {
  return kst::host::GuardedCall(DWORD{0}, [&]() -> DWORD {
    if (!lpReturnedString) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    // A read that runs out of memory answers 0 (ERROR_NOT_ENOUGH_MEMORY) with an empty string.
    if (nSize > 0) lpReturnedString[0] = '\0';
    // A failed read does not return early, because the snapshot's document is never null. A
    // missing or unreadable file answers from an empty document instead: the default for a key, an
    // empty list otherwise, with the read's error left as the last error.
    const kst::profile::ProfileSnapshot snapshot = kst::profile::ReadProfile(lpFileName);
    if (!snapshot.status.ok()) SetLastError(snapshot.status.error);
    bool truncated = false;
    DWORD copied = 0;
    // Section names come in file order, repeated names included.
    if (!lpAppName) {
      copied =
          kst::profile::CopyListOut(snapshot.document->SectionNames(), lpReturnedString, nSize, truncated);
    } else if (!lpKeyName) {
      copied = kst::profile::CopyListOut(snapshot.document->KeyNames(kst::profile::TrimBlanks(lpAppName)),
                                         lpReturnedString, nSize, truncated);
    } else {
      // Both names are trimmed of spaces and tabs, as the parser stores them, so " Fonts " finds
      // the section [Fonts].
      const kst::profile::ProfileLine* entry = snapshot.document->FindEntry(
          kst::profile::TrimBlanks(lpAppName), kst::profile::TrimBlanks(lpKeyName));
      // A found value loses one pair of matching quotes, while the default loses only trailing
      // spaces. For example, the default "abc  " answers "abc" and returns 3.
      const std::string_view answer =
          entry ? kst::profile::UnquoteValue(entry->value) : kst::profile::TrimDefault(lpDefault);
      copied = kst::profile::CopyStringOut(answer, lpReturnedString, nSize, truncated);
    }
    // The error is set only when the answer was cut. For example, the value "hello" with nSize 4
    // copies "hel" and returns 3.
    if (truncated) SetLastError(ERROR_MORE_DATA);
    return copied;
  });
}

// Has no list forms, so a null section or key is refused with the default as the answer.
KSTWIN_API UINT WINAPI GetPrivateProfileIntA(LPCSTR lpAppName, LPCSTR lpKeyName, INT nDefault,
                                             LPCSTR lpFileName) {
  return kst::host::GuardedCall(static_cast<UINT>(nDefault), [&]() -> UINT {
    if (!lpAppName || !lpKeyName) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return static_cast<UINT>(nDefault);
    }
    const kst::profile::ProfileSnapshot snapshot = kst::profile::ReadProfile(lpFileName);
    if (!snapshot.status.ok()) SetLastError(snapshot.status.error);
    const kst::profile::ProfileLine* entry = snapshot.document->FindEntry(
        kst::profile::TrimBlanks(lpAppName), kst::profile::TrimBlanks(lpKeyName));
    // The default goes out as its unsigned bit pattern, so nDefault -1 answers 4294967295. A
    // stored negative value instead answers 0 through ParseProfileInteger.
    if (!entry) return static_cast<UINT>(nDefault);
    return kst::profile::ParseProfileInteger(kst::profile::UnquoteValue(entry->value));
  });
}

// Answers the first section of that name as "key=value" strings in the list format of CopyListOut.
KSTWIN_API DWORD WINAPI GetPrivateProfileSectionA(LPCSTR lpAppName, LPSTR lpReturnedString, DWORD nSize,
                                                  LPCSTR lpFileName) {
  return kst::host::GuardedCall(DWORD{0}, [&]() -> DWORD {
    if (!lpReturnedString) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    if (nSize > 0) lpReturnedString[0] = '\0';  // also what a read without memory leaves
    // The buffer is cleared before the section is checked, so a refused call still leaves an empty
    // string for a caller that reads it.
    if (!lpAppName) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    const kst::profile::ProfileSnapshot snapshot = kst::profile::ReadProfile(lpFileName);
    if (!snapshot.status.ok()) SetLastError(snapshot.status.error);
    bool truncated = false;
    const DWORD copied =
        kst::profile::CopyListOut(snapshot.document->SectionEntries(kst::profile::TrimBlanks(lpAppName)),
                                  lpReturnedString, nSize, truncated);
    if (truncated) SetLastError(ERROR_MORE_DATA);
    return copied;
  });
}

// Has the same answer as GetPrivateProfileStringA with a null section and key.
KSTWIN_API DWORD WINAPI GetPrivateProfileSectionNamesA(LPSTR lpszReturnBuffer, DWORD nSize,
                                                       LPCSTR lpFileName) {
  return kst::host::GuardedCall(DWORD{0}, [&] {
    return GetPrivateProfileStringA(nullptr, nullptr, nullptr, lpszReturnBuffer, nSize, lpFileName);
  });
}

// The argument that is null chooses the edit: a null key deletes the section, a null string
// deletes the key, and otherwise the value is set.
KSTWIN_API BOOL WINAPI WritePrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpString,
                                                  LPCSTR lpFileName) {
  return kst::host::GuardedCall(FALSE, [&]() -> BOOL {
    // NOTE: Windows 95 and 98 document that the flush form "always returns FALSE after flushing
    // the cache, regardless of whether the flush succeeds"; the last error is left alone.
    if (!lpAppName && !lpKeyName && !lpString) return FALSE;
    if (!lpAppName) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    // A line break would start new lines in the file (a forged section or key): refused, where
    // Windows would write it.
    if (kst::profile::HasLineBreak(lpAppName) || (lpKeyName && kst::profile::HasLineBreak(lpKeyName)) ||
        (lpString && kst::profile::HasLineBreak(lpString))) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    // Only the names are trimmed; the value goes to SetValue exactly as given.
    const std::string_view section = kst::profile::TrimBlanks(lpAppName);
    // ModifyProfile takes the file's lock and writes only when the edit returns true. For example,
    // deleting a key that is not there changes nothing, writes nothing and still answers TRUE.
    const kst::profile::ProfileStatus status =
        kst::profile::ModifyProfile(lpFileName, [&](ProfileDocument& document) {
          if (!lpKeyName) return document.DeleteSection(section);
          const std::string_view key = kst::profile::TrimBlanks(lpKeyName);
          if (!lpString) return document.DeleteKey(section, key);
          return document.SetValue(section, key, lpString);
        });
    if (!status.ok()) {
      SetLastError(status.error);
      return FALSE;
    }
    return TRUE;
  });
}

// Replaces a section's entries with a double-zero-terminated list of "key=value" strings.
KSTWIN_API BOOL WINAPI WritePrivateProfileSectionA(LPCSTR lpAppName, LPCSTR lpString, LPCSTR lpFileName) {
  return kst::host::GuardedCall(FALSE, [&]() -> BOOL {
    if (!lpAppName || !lpString || kst::profile::HasLineBreak(lpAppName)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    // Every item is checked for a line break before any lock is taken, so a refused call leaves
    // the file untouched.
    const std::vector<std::string> items = kst::profile::SplitItemList(lpString);
    for (const std::string& item : items) {
      if (kst::profile::HasLineBreak(item)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
      }
    }
    // An empty list (lpString "") gives no items, so ReplaceSection removes every old entry of the
    // section.
    const std::string_view section = kst::profile::TrimBlanks(lpAppName);
    const kst::profile::ProfileStatus status = kst::profile::ModifyProfile(
        lpFileName, [&](ProfileDocument& document) { return document.ReplaceSection(section, items); });
    if (!status.ok()) {
      SetLastError(status.error);
      return FALSE;
    }
    return TRUE;
  });
}

// The win.ini forms: the private-profile functions on the machine's WIN.INI.

KSTWIN_API DWORD WINAPI GetProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpDefault,
                                          LPSTR lpReturnedString, DWORD nSize) {
  // The WIN.INI path is built on each call from the current machine's Windows directory. Its
  // c_str() stays valid until the end of the full expression, which covers the call.
  return kst::host::GuardedCall(DWORD{0}, [&] {
    return GetPrivateProfileStringA(lpAppName, lpKeyName, lpDefault, lpReturnedString, nSize,
                                    kst::profile::WinIniPath().c_str());
  });
}

KSTWIN_API UINT WINAPI GetProfileIntA(LPCSTR lpAppName, LPCSTR lpKeyName, INT nDefault) {
  return kst::host::GuardedCall(static_cast<UINT>(nDefault), [&] {
    return GetPrivateProfileIntA(lpAppName, lpKeyName, nDefault, kst::profile::WinIniPath().c_str());
  });
}

KSTWIN_API BOOL WINAPI WriteProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpString) {
  return kst::host::GuardedCall(FALSE, [&] {
    return WritePrivateProfileStringA(lpAppName, lpKeyName, lpString, kst::profile::WinIniPath().c_str());
  });
}

KSTWIN_API BOOL WINAPI WriteProfileSectionA(LPCSTR lpAppName, LPCSTR lpString) {
  return kst::host::GuardedCall(FALSE, [&] {
    return WritePrivateProfileSectionA(lpAppName, lpString, kst::profile::WinIniPath().c_str());
  });
}

// Each argument is narrowed on its own, and a null one stays null through OrNull, so the null
// rules of the A form still choose the edit. The narrowed strings live until the lambda returns,
// which keeps the pointers passed on valid.
KSTWIN_API BOOL WINAPI WritePrivateProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpString,
                                                  LPCWSTR lpFileName) {
  return kst::host::GuardedCall(FALSE, [&]() -> BOOL {
    // With all three arguments null this answers TRUE without calling the A form.
    if (!lpAppName && !lpKeyName && !lpString) return TRUE;
    // Characters that Windows-1252 cannot hold become '?', so two different wide names can reach
    // the same section, key or file.
    const std::optional<std::string> section = kst::profile::NarrowToAnsi(lpAppName);
    const std::optional<std::string> key = kst::profile::NarrowToAnsi(lpKeyName);
    const std::optional<std::string> value = kst::profile::NarrowToAnsi(lpString);
    const std::optional<std::string> file = kst::profile::NarrowToAnsi(lpFileName);
    return WritePrivateProfileStringA(kst::profile::OrNull(section), kst::profile::OrNull(key),
                                      kst::profile::OrNull(value), kst::profile::OrNull(file));
  });
}

}  // extern "C"
