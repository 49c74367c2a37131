// The registry: keys, values, enumeration and deletion, over the machine's hive file.
// Names, signatures, types and values follow the public documentation of each call. Like Windows,
// the functions return their error code and leave the last error alone.
// Limits (as documented for Windows): a key name (one component of a path) and a value name hold
// at most 255 characters, a key is at most 512 levels below HKEY_LOCAL_MACHINE or HKEY_USERS, and
// one call creates at most 32 levels; beyond them a call answers ERROR_INVALID_PARAMETER. No call
// throws: when memory runs out it answers ERROR_NOT_ENOUGH_MEMORY and the registry is unchanged.
// A handle stays with the key it opened: once that key is deleted (by any process) every call
// through it answers ERROR_KEY_DELETED, even after a key of the same name was created again.
#pragma once

#include "kstwin/errors.h"
#include "kstwin/types.h"

// Predefined keys. On Windows 9x HKEY_CLASSES_ROOT is HKEY_LOCAL_MACHINE\SOFTWARE\Classes,
// HKEY_CURRENT_USER is HKEY_USERS\.DEFAULT (no user profiles) and HKEY_CURRENT_CONFIG is
// HKEY_LOCAL_MACHINE\Config\0001.
#define HKEY_CLASSES_ROOT ((HKEY)(ULONG_PTR)0x80000000UL)
#define HKEY_CURRENT_USER ((HKEY)(ULONG_PTR)0x80000001UL)
#define HKEY_LOCAL_MACHINE ((HKEY)(ULONG_PTR)0x80000002UL)
#define HKEY_USERS ((HKEY)(ULONG_PTR)0x80000003UL)
#define HKEY_PERFORMANCE_DATA ((HKEY)(ULONG_PTR)0x80000004UL)
#define HKEY_CURRENT_CONFIG ((HKEY)(ULONG_PTR)0x80000005UL)
#define HKEY_DYN_DATA ((HKEY)(ULONG_PTR)0x80000006UL)

// Value types.
#define REG_NONE 0UL
#define REG_SZ 1UL
#define REG_EXPAND_SZ 2UL
#define REG_BINARY 3UL
#define REG_DWORD 4UL
#define REG_DWORD_LITTLE_ENDIAN 4UL
#define REG_DWORD_BIG_ENDIAN 5UL
#define REG_LINK 6UL
#define REG_MULTI_SZ 7UL
#define REG_RESOURCE_LIST 8UL
#define REG_FULL_RESOURCE_DESCRIPTOR 9UL
#define REG_RESOURCE_REQUIREMENTS_LIST 10UL

// Access rights of a key handle (checked on Windows NT only; Windows 9x has no key security).
#define KEY_QUERY_VALUE 0x0001UL
#define KEY_SET_VALUE 0x0002UL
#define KEY_CREATE_SUB_KEY 0x0004UL
#define KEY_ENUMERATE_SUB_KEYS 0x0008UL
#define KEY_NOTIFY 0x0010UL
#define KEY_CREATE_LINK 0x0020UL
#define KEY_READ 0x00020019UL
#define KEY_WRITE 0x00020006UL
#define KEY_EXECUTE 0x00020019UL
#define KEY_ALL_ACCESS 0x000F003FUL

// Options and dispositions of RegCreateKeyExA.
#define REG_OPTION_RESERVED 0x00000000UL
#define REG_OPTION_NON_VOLATILE 0x00000000UL
#define REG_OPTION_VOLATILE 0x00000001UL
#define REG_OPTION_CREATE_LINK 0x00000002UL
#define REG_OPTION_BACKUP_RESTORE 0x00000004UL
#define REG_CREATED_NEW_KEY 0x00000001UL
#define REG_OPENED_EXISTING_KEY 0x00000002UL

extern "C" {

// Opens hKey\lpSubKey with full access. NULL or "" gives back hKey itself. Missing key:
// ERROR_FILE_NOT_FOUND; bad hKey: ERROR_INVALID_HANDLE; hKey's key deleted: ERROR_KEY_DELETED.
KSTWIN_API LONG WINAPI RegOpenKeyA(HKEY hKey, LPCSTR lpSubKey, PHKEY phkResult);

// Opens hKey\lpSubKey with the access samDesired. NULL or "" opens a new handle to hKey's key
// (a predefined hKey comes back as it is). Errors as RegOpenKeyA.
KSTWIN_API LONG WINAPI RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD ulOptions, REGSAM samDesired,
                                     PHKEY phkResult);

// Opens hKey\lpSubKey, creating it and every missing key on the way. NULL or "" gives back hKey.
KSTWIN_API LONG WINAPI RegCreateKeyA(HKEY hKey, LPCSTR lpSubKey, PHKEY phkResult);

// Opens or creates hKey\lpSubKey; *lpdwDisposition (optional) receives REG_CREATED_NEW_KEY or
// REG_OPENED_EXISTING_KEY. A name with control characters: ERROR_BADKEY.
KSTWIN_API LONG WINAPI RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD Reserved, LPSTR lpClass,
                                       DWORD dwOptions, REGSAM samDesired,
                                       LPSECURITY_ATTRIBUTES lpSecurityAttributes, PHKEY phkResult,
                                       LPDWORD lpdwDisposition);

// Closes a key handle; closing a predefined key does nothing. Bad handle: ERROR_INVALID_HANDLE.
KSTWIN_API LONG WINAPI RegCloseKey(HKEY hKey);

// Deletes hKey\lpSubKey with its values. A key with subkeys: deleted with them on Windows 9x,
// refused with ERROR_ACCESS_DENIED on Windows NT. Missing key: ERROR_FILE_NOT_FOUND.
KSTWIN_API LONG WINAPI RegDeleteKeyA(HKEY hKey, LPCSTR lpSubKey);

// Deletes hKey\pszSubKey with all its subkeys and values, on every system.
KSTWIN_API DWORD WINAPI SHDeleteKeyA(HKEY hkey, LPCSTR pszSubKey);

// Reads a value of an open key. in: hKey, lpValueName (NULL or "" names the unnamed default
// value), lpReserved (must be NULL), *lpcbData (the buffer's size). out: *lpType, the data in lpData
// (NULL asks only for the size), *lpcbData (the data's size, also when it did not fit).
// Returns ERROR_SUCCESS, ERROR_MORE_DATA (buffer too small, left untouched), ERROR_FILE_NOT_FOUND
// (no such value; on 9x an unset default value reads as an empty REG_SZ),
// ERROR_INVALID_PARAMETER, ERROR_INVALID_HANDLE, ERROR_KEY_DELETED, ERROR_ACCESS_DENIED (NT) or a
// store error.
KSTWIN_API LONG WINAPI RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType,
                                        LPBYTE lpData, LPDWORD lpcbData);

// Creates or replaces a value of an open key, of any type. in: hKey, lpValueName (NULL or "" is
// the default value; at most 255 printable characters), Reserved (ignored), dwType, lpData and
// cbData (its bytes, stored as they are; on 9x string data without a terminator gets one).
// Returns ERROR_SUCCESS, ERROR_INVALID_PARAMETER, ERROR_INVALID_HANDLE, ERROR_KEY_DELETED,
// ERROR_ACCESS_DENIED (NT) or a store error, the hive then unchanged.
KSTWIN_API LONG WINAPI RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD Reserved, DWORD dwType,
                                      CONST BYTE* lpData, DWORD cbData);

// Deletes a value of an open key. in: hKey, lpValueName (NULL or "" is the default value).
// Returns ERROR_SUCCESS, ERROR_FILE_NOT_FOUND (no such value), ERROR_INVALID_HANDLE,
// ERROR_KEY_DELETED, ERROR_ACCESS_DENIED (NT) or a store error.
KSTWIN_API LONG WINAPI RegDeleteValueA(HKEY hKey, LPCSTR lpValueName);

// The 16-bit style default-value calls. RegQueryValueA reads the default value of hKey\lpSubKey
// (lpSubKey NULL or "": of hKey) as a string. in: hKey, lpSubKey, *lpcbData (the buffer's size).
// out: lpData (NULL asks for the size only), *lpcbData (the data's size). An unset default value
// reads as "". Returns ERROR_SUCCESS, ERROR_MORE_DATA, ERROR_FILE_NOT_FOUND (no such subkey),
// ERROR_INVALID_PARAMETER, ERROR_INVALID_HANDLE, ERROR_KEY_DELETED, ERROR_ACCESS_DENIED (NT) or a
// store error.
KSTWIN_API LONG WINAPI RegQueryValueA(HKEY hKey, LPCSTR lpSubKey, LPSTR lpData, PLONG lpcbData);

// Sets the default value of hKey\lpSubKey as REG_SZ, creating the subkey when missing. in: hKey,
// lpSubKey, dwType (must be REG_SZ), lpData (a string; cbData is ignored, as documented).
// Returns ERROR_SUCCESS, ERROR_INVALID_PARAMETER, or the error of RegCreateKeyA or
// RegSetValueExA.
KSTWIN_API LONG WINAPI RegSetValueA(HKEY hKey, LPCSTR lpSubKey, DWORD dwType, LPCSTR lpData, DWORD cbData);

// Subkey dwIndex of hKey (sorted without regard to case). ERROR_NO_MORE_ITEMS past the last one;
// ERROR_MORE_DATA when the name and its terminator do not fit.
KSTWIN_API LONG WINAPI RegEnumKeyA(HKEY hKey, DWORD dwIndex, LPSTR lpName, DWORD cchName);
KSTWIN_API LONG WINAPI RegEnumKeyExA(HKEY hKey, DWORD dwIndex, LPSTR lpName, LPDWORD lpcchName,
                                     LPDWORD lpReserved, LPSTR lpClass, LPDWORD lpcchClass,
                                     PFILETIME lpftLastWriteTime);

// Value dwIndex of hKey (in the order the values were created).
KSTWIN_API LONG WINAPI RegEnumValueA(HKEY hKey, DWORD dwIndex, LPSTR lpValueName, LPDWORD lpcchValueName,
                                     LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData);

// Counts and longest names and data of a key; every out parameter is optional.
KSTWIN_API LONG WINAPI RegQueryInfoKeyA(HKEY hKey, LPSTR lpClass, LPDWORD lpcchClass, LPDWORD lpReserved,
                                        LPDWORD lpcSubKeys, LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen,
                                        LPDWORD lpcValues, LPDWORD lpcbMaxValueNameLen,
                                        LPDWORD lpcbMaxValueLen, LPDWORD lpcbSecurityDescriptor,
                                        PFILETIME lpftLastWriteTime);

// Every change is already in the hive file when its call returns; this only checks hKey.
KSTWIN_API LONG WINAPI RegFlushKey(HKEY hKey);
}
