// Reading, writing and deleting registry values, and the 16-bit style default-value calls.
#include <cstring>

#include "host/exception_guard.h"
#include "registry/registry_handles.h"

using namespace kst::registry;

namespace {

std::string ValueNameOf(LPCSTR name) {
  return name ? std::string(name) : std::string();
}

bool IsStringType(DWORD type) {
  return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

enum class StringData { TerminatorAdded, AsGiven };

// Windows 95/98 append a terminator to string data that lacks one (a caller that passes the
// length without it still gets a terminated string); Windows NT stores the bytes as given.
StringData StringDataRule() {
  return MachineIsNt() ? StringData::AsGiven : StringData::TerminatorAdded;
}

// The bytes RegSetValueExA stores for (type, data, size).
std::string StoredData(DWORD type, const BYTE* data, DWORD size, StringData rule) {
  std::string stored = data ? std::string(reinterpret_cast<const char*>(data), size) : std::string();
  const bool unterminated = stored.empty() || stored.back() != '\0';
  if (rule == StringData::TerminatorAdded && IsStringType(type) && unterminated) stored += '\0';
  return stored;
}

// Copies a value's data out as RegQueryValueExA and RegEnumValueA do: lpData NULL asks for the
// size only; a buffer too small gets nothing and ERROR_MORE_DATA with the size needed.
LONG CopyData(const std::string& data, LPBYTE lpData, LPDWORD lpcbData) {
  if (!lpcbData) return ERROR_SUCCESS;
  const DWORD size = static_cast<DWORD>(data.size());
  if (!lpData) {
    *lpcbData = size;
    return ERROR_SUCCESS;
  }
  // NOTE: the documentation leaves the buffer's content undefined here; it is left untouched.
  if (*lpcbData < size) {
    *lpcbData = size;
    return ERROR_MORE_DATA;
  }
  std::memcpy(lpData, data.data(), data.size());
  *lpcbData = size;
  return ERROR_SUCCESS;
}

// Reads the default value of hKey\lpSubKey (RegQueryValueA's work). An unset value reads as "".
LONG QueryDefaultValue(const OpenKey& parent, LPCSTR lpSubKey, std::string* data) {
  KeyPath target;
  if (const LONG joined = JoinPath(parent.path, lpSubKey, &target); joined != ERROR_SUCCESS) return joined;
  return ReadKeyHive(parent, [&](const Hive& hive) -> LONG {
    if (!FindOpenKey(hive, parent)) return ERROR_KEY_DELETED;
    const Key* key = hive.FindKey(target);
    if (!key) return ERROR_FILE_NOT_FOUND;
    const Value* value = key->FindValue("");
    *data = value ? value->data : std::string(1, '\0');
    return ERROR_SUCCESS;
  });
}

}  // namespace

extern "C" {

KSTWIN_API LONG WINAPI RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType,
                                        LPBYTE lpData, LPDWORD lpcbData) {
  return kst::host::GuardedCode(ERROR_REGISTRY_IO_FAILED, [&]() -> LONG {
    if (lpReserved) return ERROR_INVALID_PARAMETER;
    if (lpData && !lpcbData) return ERROR_INVALID_PARAMETER;
    const std::optional<OpenKey> key = ResolveKeyHandle(hKey);
    if (!key) return ERROR_INVALID_HANDLE;
    if (CheckAccess(*key, KEY_QUERY_VALUE) == AccessCheck::Denied) return ERROR_ACCESS_DENIED;
    const bool nt = MachineIsNt();
    const std::string name = ValueNameOf(lpValueName);

    Value found;
    const LONG result = ReadKeyHive(*key, [&](const Hive& hive) -> LONG {
      const Key* stored = FindOpenKey(hive, *key);
      if (!stored) return ERROR_KEY_DELETED;
      if (const Value* value = stored->FindValue(name)) {
        found = *value;
        return ERROR_SUCCESS;
      }
      // Windows 95/98: every key has a default value, a REG_SZ without data until it is set.
      // Windows NT: a key has no default value until one is set.
      if (name.empty() && !nt) {
        found = Value{"", REG_SZ, {}};
        return ERROR_SUCCESS;
      }
      return ERROR_FILE_NOT_FOUND;
    });
    if (result != ERROR_SUCCESS) return result;
    if (lpType) *lpType = found.type;
    return CopyData(found.data, lpData, lpcbData);
  });
}

KSTWIN_API LONG WINAPI RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD Reserved, DWORD dwType,
                                      CONST BYTE* lpData, DWORD cbData) {
  return kst::host::GuardedCode(ERROR_REGISTRY_IO_FAILED, [&]() -> LONG {
    if (!lpData && cbData != 0) return ERROR_INVALID_PARAMETER;
    const std::string name = ValueNameOf(lpValueName);
    // Windows documents printable names; a control character would also break the hive's lines.
    if (!IsValidName(name)) return ERROR_INVALID_PARAMETER;
    // NOTE: Windows documents the limit, not the error; a longer name is refused as invalid.
    if (name.size() > kMaxValueNameLength) return ERROR_INVALID_PARAMETER;
    const std::optional<OpenKey> key = ResolveKeyHandle(hKey);
    if (!key) return ERROR_INVALID_HANDLE;
    if (CheckAccess(*key, KEY_SET_VALUE) == AccessCheck::Denied) return ERROR_ACCESS_DENIED;
    std::string data = StoredData(dwType, lpData, cbData, StringDataRule());

    return WriteKeyHive(*key, [&](Hive& hive, bool* changed) -> LONG {
      Key* stored = FindOpenKey(hive, *key);
      if (!stored) return ERROR_KEY_DELETED;
      stored->SetValue(name, dwType, std::move(data));
      *changed = true;
      return ERROR_SUCCESS;
    });
  });
}

KSTWIN_API LONG WINAPI RegDeleteValueA(HKEY hKey, LPCSTR lpValueName) {
  return kst::host::GuardedCode(ERROR_REGISTRY_IO_FAILED, [&]() -> LONG {
    const std::optional<OpenKey> key = ResolveKeyHandle(hKey);
    if (!key) return ERROR_INVALID_HANDLE;
    if (CheckAccess(*key, KEY_SET_VALUE) == AccessCheck::Denied) return ERROR_ACCESS_DENIED;
    const std::string name = ValueNameOf(lpValueName);

    return WriteKeyHive(*key, [&](Hive& hive, bool* changed) -> LONG {
      Key* stored = FindOpenKey(hive, *key);
      if (!stored) return ERROR_KEY_DELETED;
      if (!stored->RemoveValue(name)) return ERROR_FILE_NOT_FOUND;
      *changed = true;
      return ERROR_SUCCESS;
    });
  });
}

KSTWIN_API LONG WINAPI RegQueryValueA(HKEY hKey, LPCSTR lpSubKey, LPSTR lpData, PLONG lpcbData) {
  return kst::host::GuardedCode(ERROR_REGISTRY_IO_FAILED, [&]() -> LONG {
    if (lpData && !lpcbData) return ERROR_INVALID_PARAMETER;
    const std::optional<OpenKey> parent = ResolveKeyHandle(hKey);
    if (!parent) return ERROR_INVALID_HANDLE;
    if (CheckAccess(*parent, KEY_QUERY_VALUE) == AccessCheck::Denied) return ERROR_ACCESS_DENIED;
    std::string data;
    if (const LONG result = QueryDefaultValue(*parent, lpSubKey, &data); result != ERROR_SUCCESS)
      return result;
    if (!lpcbData) return ERROR_SUCCESS;
    DWORD size = static_cast<DWORD>(*lpcbData);
    const LONG result = CopyData(data, reinterpret_cast<LPBYTE>(lpData), &size);
    *lpcbData = static_cast<LONG>(size);
    return result;
  });
}

KSTWIN_API LONG WINAPI RegSetValueA(HKEY hKey, LPCSTR lpSubKey, DWORD dwType, LPCSTR lpData, DWORD cbData) {
  return kst::host::GuardedCode(ERROR_REGISTRY_IO_FAILED, [&]() -> LONG {
    // Documented: the type must be REG_SZ, and cbData is ignored (the string's length is used).
    if (dwType != REG_SZ || !lpData) return ERROR_INVALID_PARAMETER;
    HKEY target = nullptr;
    if (const LONG opened = RegCreateKeyA(hKey, lpSubKey, &target); opened != ERROR_SUCCESS) return opened;
    const LONG result = RegSetValueExA(target, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(lpData),
                                       static_cast<DWORD>(std::strlen(lpData) + 1));
    if (target != hKey) RegCloseKey(target);
    return result;
  });
}
}
