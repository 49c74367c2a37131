// Enumerating subkeys and values, and the counts and sizes of a key.
#include <algorithm>
#include <cstring>

#include "host/exception_guard.h"
#include "registry/registry_handles.h"

using namespace kst::registry;

namespace {

// Reads what a call needs of the key behind an open handle, under the hive's shared lock.
LONG ReadKey(const OpenKey& key, const std::function<LONG(const Key& stored)>& reader) {
  return ReadKeyHive(key, [&](const Hive& hive) -> LONG {
    const Key* stored = FindOpenKey(hive, key);
    if (!stored) return ERROR_KEY_DELETED;
    return reader(*stored);
  });
}

// Name of subkey number index (in sorted order), or ERROR_NO_MORE_ITEMS.
LONG SubkeyName(HKEY hKey, DWORD index, std::string* name) {
  const std::optional<OpenKey> key = ResolveKeyHandle(hKey);
  if (!key) return ERROR_INVALID_HANDLE;
  if (CheckAccess(*key, KEY_ENUMERATE_SUB_KEYS) == AccessCheck::Denied) return ERROR_ACCESS_DENIED;
  return ReadKey(*key, [&](const Key& stored) -> LONG {
    const Key* subkey = stored.SubkeyAt(index);
    if (!subkey) return ERROR_NO_MORE_ITEMS;
    *name = subkey->name;
    return ERROR_SUCCESS;
  });
}

// NOTE: Windows 95/98 keep no class names and no last write times; both systems read here as
// they do there (an empty class, a zero time).
LONG ReturnEmptyClass(LPSTR lpClass, LPDWORD lpcchClass) {
  if (!lpClass) {
    if (lpcchClass) *lpcchClass = 0;
    return ERROR_SUCCESS;
  }
  if (*lpcchClass < 1) return ERROR_MORE_DATA;
  lpClass[0] = '\0';
  *lpcchClass = 0;
  return ERROR_SUCCESS;
}

void ZeroTime(PFILETIME time) {
  if (time) *time = FILETIME{0, 0};
}

}  // namespace

extern "C" {

KSTWIN_API LONG WINAPI RegEnumKeyA(HKEY hKey, DWORD dwIndex, LPSTR lpName, DWORD cchName) {
  return kst::host::GuardedCode(ERROR_REGISTRY_IO_FAILED, [&]() -> LONG {
    if (!lpName) return ERROR_INVALID_PARAMETER;
    std::string name;
    if (const LONG result = SubkeyName(hKey, dwIndex, &name); result != ERROR_SUCCESS) return result;
    return CopyName(name, lpName, cchName) ? ERROR_SUCCESS : ERROR_MORE_DATA;
  });
}

KSTWIN_API LONG WINAPI RegEnumKeyExA(HKEY hKey, DWORD dwIndex, LPSTR lpName, LPDWORD lpcchName,
                                     LPDWORD lpReserved, LPSTR lpClass, LPDWORD lpcchClass,
                                     PFILETIME lpftLastWriteTime) {
  return kst::host::GuardedCode(ERROR_REGISTRY_IO_FAILED, [&]() -> LONG {
    if (!lpName || !lpcchName || lpReserved) return ERROR_INVALID_PARAMETER;
    if (lpClass && !lpcchClass) return ERROR_INVALID_PARAMETER;
    std::string name;
    if (const LONG result = SubkeyName(hKey, dwIndex, &name); result != ERROR_SUCCESS) return result;
    // NOTE: when the name does not fit, nothing is written and *lpcchName keeps its value.
    if (!CopyName(name, lpName, *lpcchName)) return ERROR_MORE_DATA;
    *lpcchName = static_cast<DWORD>(name.size());
    if (const LONG result = ReturnEmptyClass(lpClass, lpcchClass); result != ERROR_SUCCESS) return result;
    ZeroTime(lpftLastWriteTime);
    return ERROR_SUCCESS;
  });
}

KSTWIN_API LONG WINAPI RegEnumValueA(HKEY hKey, DWORD dwIndex, LPSTR lpValueName, LPDWORD lpcchValueName,
                                     LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
  return kst::host::GuardedCode(ERROR_REGISTRY_IO_FAILED, [&]() -> LONG {
    if (!lpValueName || !lpcchValueName || lpReserved) return ERROR_INVALID_PARAMETER;
    if (lpData && !lpcbData) return ERROR_INVALID_PARAMETER;
    const std::optional<OpenKey> key = ResolveKeyHandle(hKey);
    if (!key) return ERROR_INVALID_HANDLE;
    if (CheckAccess(*key, KEY_QUERY_VALUE) == AccessCheck::Denied) return ERROR_ACCESS_DENIED;
    Value found;
    const LONG result = ReadKey(*key, [&](const Key& stored) -> LONG {
      if (dwIndex >= stored.Values().size()) return ERROR_NO_MORE_ITEMS;
      found = stored.Values()[dwIndex];
      return ERROR_SUCCESS;
    });
    if (result != ERROR_SUCCESS) return result;

    // NOTE: a name that does not fit stops the call before anything is written; data that does not
    // fit still gets the name and type back, with the size needed in *lpcbData.
    if (!CopyName(found.name, lpValueName, *lpcchValueName)) return ERROR_MORE_DATA;
    *lpcchValueName = static_cast<DWORD>(found.name.size());
    if (lpType) *lpType = found.type;
    if (!lpcbData) return ERROR_SUCCESS;
    const DWORD size = static_cast<DWORD>(found.data.size());
    if (lpData && *lpcbData < size) {
      *lpcbData = size;
      return ERROR_MORE_DATA;
    }
    if (lpData) std::memcpy(lpData, found.data.data(), found.data.size());
    *lpcbData = size;
    return ERROR_SUCCESS;
  });
}

KSTWIN_API LONG WINAPI RegQueryInfoKeyA(HKEY hKey, LPSTR lpClass, LPDWORD lpcchClass, LPDWORD lpReserved,
                                        LPDWORD lpcSubKeys, LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen,
                                        LPDWORD lpcValues, LPDWORD lpcbMaxValueNameLen,
                                        LPDWORD lpcbMaxValueLen, LPDWORD lpcbSecurityDescriptor,
                                        PFILETIME lpftLastWriteTime) {
  return kst::host::GuardedCode(ERROR_REGISTRY_IO_FAILED, [&]() -> LONG {
    if (lpReserved) return ERROR_INVALID_PARAMETER;
    if (lpClass && !lpcchClass) return ERROR_INVALID_PARAMETER;
    const std::optional<OpenKey> key = ResolveKeyHandle(hKey);
    if (!key) return ERROR_INVALID_HANDLE;
    if (CheckAccess(*key, KEY_QUERY_VALUE) == AccessCheck::Denied) return ERROR_ACCESS_DENIED;
    DWORD subkeys = 0, longest_subkey = 0, values = 0, longest_value_name = 0, longest_data = 0;
    const LONG result = ReadKey(*key, [&](const Key& stored) -> LONG {
      subkeys = static_cast<DWORD>(stored.SubkeyCount());
      for (const auto& [folded, subkey] : stored.SubkeyMap()) {
        longest_subkey = std::max(longest_subkey, static_cast<DWORD>(subkey.name.size()));
      }
      values = static_cast<DWORD>(stored.Values().size());
      for (const Value& value : stored.Values()) {
        longest_value_name = std::max(longest_value_name, static_cast<DWORD>(value.name.size()));
        longest_data = std::max(longest_data, static_cast<DWORD>(value.data.size()));
      }
      return ERROR_SUCCESS;
    });
    if (result != ERROR_SUCCESS) return result;
    if (const LONG copied = ReturnEmptyClass(lpClass, lpcchClass); copied != ERROR_SUCCESS) return copied;
    if (lpcSubKeys) *lpcSubKeys = subkeys;
    if (lpcbMaxSubKeyLen) *lpcbMaxSubKeyLen = longest_subkey;
    if (lpcbMaxClassLen) *lpcbMaxClassLen = 0;
    if (lpcValues) *lpcValues = values;
    if (lpcbMaxValueNameLen) *lpcbMaxValueNameLen = longest_value_name;
    if (lpcbMaxValueLen) *lpcbMaxValueLen = longest_data;
    if (lpcbSecurityDescriptor) *lpcbSecurityDescriptor = 0;
    ZeroTime(lpftLastWriteTime);
    return ERROR_SUCCESS;
  });
}
}
