// Opening, creating, closing and deleting registry keys.
#include "host/exception_guard.h"
#include "registry/registry_handles.h"

using namespace kst::registry;

namespace {

bool IsEmptyName(LPCSTR name) {
  return !name || !*name;
}

enum class CreateMode { OpenOnly, CreateIfMissing };

// Opens (or creates) hKey\lpSubKey and returns a new handle with the access samDesired.
// *disposition (optional) tells whether the key was created.
LONG OpenOrCreateKey(HKEY hKey, LPCSTR lpSubKey, REGSAM samDesired, CreateMode mode, PHKEY phkResult,
                     LPDWORD disposition) {
  if (!phkResult) return ERROR_INVALID_PARAMETER;
  const std::optional<OpenKey> parent = ResolveKeyHandle(hKey);
  if (!parent) return ERROR_INVALID_HANDLE;
  OpenKey opened = *parent;
  if (const LONG joined = JoinPath(parent->path, lpSubKey, &opened.path); joined != ERROR_SUCCESS)
    return joined;
  opened.access = KeyAccessFor(samDesired);
  opened.predefined = false;
  if (mode == CreateMode::CreateIfMissing) {
    for (size_t i = parent->path.components.size(); i < opened.path.components.size(); ++i) {
      // Windows documents printable characters only; a control character would also break the
      // hive's lines, so such a name is refused rather than stored.
      if (!IsValidName(opened.path.components[i])) return ERROR_BADKEY;
    }
  }

  size_t created = 0;
  auto open_existing = [&](const Hive& hive) -> LONG {
    if (!FindOpenKey(hive, *parent)) return ERROR_KEY_DELETED;
    const Key* key = hive.FindKey(opened.path);
    if (!key) return ERROR_FILE_NOT_FOUND;
    opened.id = key->id;
    return ERROR_SUCCESS;
  };
  const HKEY handle = ReserveKeyHandle();
  const LONG result = mode == CreateMode::OpenOnly
                          ? ReadKeyHive(*parent, open_existing)
                          : WriteKeyHive(*parent, [&](Hive& hive, bool* changed) -> LONG {
                              if (!FindOpenKey(hive, *parent)) return ERROR_KEY_DELETED;
                              const Key& key = hive.FindOrAddKey(opened.path, &created);
                              // NOTE: Windows documents the limit, not the error; such a call is refused
                              // whole.
                              if (created > kMaxLevelsCreatedAtOnce) return ERROR_INVALID_PARAMETER;
                              opened.id = key.id;
                              *changed = created != 0;
                              return ERROR_SUCCESS;
                            });
  if (result != ERROR_SUCCESS) {
    RemoveKeyHandle(handle);
    return result;
  }
  CompleteKeyHandle(handle, std::move(opened));
  *phkResult = handle;
  if (disposition) *disposition = created != 0 ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  return ERROR_SUCCESS;
}

// RegOpenKeyA and RegCreateKeyA: hKey\lpSubKey with KEY_ALL_ACCESS. Without a subkey the handle
// passed in comes back (documented for RegOpenKeyA, and for RegCreateKeyA on a predefined key;
// RegCreateKeyA treats other keys alike). Result as OpenOrCreateKey.
LONG OpenOrCreateKeyWithFullAccess(HKEY hKey, LPCSTR lpSubKey, CreateMode mode, PHKEY phkResult) {
  if (!phkResult) return ERROR_INVALID_PARAMETER;
  if (IsEmptyName(lpSubKey)) {
    if (!ResolveKeyHandle(hKey)) return ERROR_INVALID_HANDLE;
    *phkResult = hKey;
    return ERROR_SUCCESS;
  }
  return OpenOrCreateKey(hKey, lpSubKey, KEY_ALL_ACCESS, mode, phkResult, nullptr);
}

enum class SubkeyRule { AsTheSystemDoes, DeleteSubtree };

// Deletes hKey\lpSubKey ("" deletes hKey's own key). A key with subkeys goes with them under
// DeleteSubtree and on Windows 9x; Windows NT refuses it.
LONG DeleteKey(HKEY hKey, LPCSTR lpSubKey, SubkeyRule rule) {
  if (!lpSubKey) return ERROR_INVALID_PARAMETER;
  const std::optional<OpenKey> parent = ResolveKeyHandle(hKey);
  if (!parent) return ERROR_INVALID_HANDLE;
  KeyPath target;
  if (const LONG joined = JoinPath(parent->path, lpSubKey, &target); joined != ERROR_SUCCESS) return joined;
  // A predefined key (or the root under an alias) cannot go.
  if (target.components.size() == parent->path.components.size() && parent->predefined) {
    return ERROR_ACCESS_DENIED;
  }
  if (target.components.empty()) return ERROR_ACCESS_DENIED;
  // Windows 95/98 delete the subkeys with the key; Windows NT deletes only a key without subkeys.
  const bool subkeys_allowed = rule == SubkeyRule::DeleteSubtree || !MachineIsNt();

  return WriteKeyHive(*parent, [&](Hive& hive, bool* changed) -> LONG {
    if (!FindOpenKey(hive, *parent)) return ERROR_KEY_DELETED;
    const Key* key = hive.FindKey(target);
    if (!key) return ERROR_FILE_NOT_FOUND;
    if (key->SubkeyCount() != 0 && !subkeys_allowed) return ERROR_ACCESS_DENIED;
    *changed = hive.RemoveKey(target);
    return ERROR_SUCCESS;
  });
}

}  // namespace

extern "C" {

KSTWIN_API LONG WINAPI RegOpenKeyA(HKEY hKey, LPCSTR lpSubKey, PHKEY phkResult) {
  return kst::host::GuardedCode(ERROR_REGISTRY_IO_FAILED, [&] {
    return OpenOrCreateKeyWithFullAccess(hKey, lpSubKey, CreateMode::OpenOnly, phkResult);
  });
}

KSTWIN_API LONG WINAPI RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD ulOptions, REGSAM samDesired,
                                     PHKEY phkResult) {
  return kst::host::GuardedCode(ERROR_REGISTRY_IO_FAILED, [&] {
    if (!phkResult) return ERROR_INVALID_PARAMETER;
    if (IsEmptyName(lpSubKey) && FindPredefinedKey(hKey)) {
      // Documented: a predefined key without a subkey comes back as the same handle.
      *phkResult = hKey;
      return ERROR_SUCCESS;
    }
    return OpenOrCreateKey(hKey, lpSubKey, samDesired, CreateMode::OpenOnly, phkResult, nullptr);
  });
}

KSTWIN_API LONG WINAPI RegCreateKeyA(HKEY hKey, LPCSTR lpSubKey, PHKEY phkResult) {
  return kst::host::GuardedCode(ERROR_REGISTRY_IO_FAILED, [&] {
    return OpenOrCreateKeyWithFullAccess(hKey, lpSubKey, CreateMode::CreateIfMissing, phkResult);
  });
}

KSTWIN_API LONG WINAPI RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD Reserved, LPSTR lpClass,
                                       DWORD dwOptions, REGSAM samDesired,
                                       LPSECURITY_ATTRIBUTES lpSecurityAttributes, PHKEY phkResult,
                                       LPDWORD lpdwDisposition) {
  // NOTE: a NULL subkey is taken as "" (a new handle to hKey's key) although the documentation
  // asks for a string; the class, the options (volatile keys last like any other here) and the
  // security attributes are accepted and not kept.
  return kst::host::GuardedCode(ERROR_REGISTRY_IO_FAILED, [&] {
    return OpenOrCreateKey(hKey, lpSubKey, samDesired, CreateMode::CreateIfMissing, phkResult,
                           lpdwDisposition);
  });
}

KSTWIN_API LONG WINAPI RegCloseKey(HKEY hKey) {
  return kst::host::GuardedCode(ERROR_REGISTRY_IO_FAILED, [&] {
    if (FindPredefinedKey(hKey)) return ERROR_SUCCESS;
    return RemoveKeyHandle(hKey) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
  });
}

KSTWIN_API LONG WINAPI RegDeleteKeyA(HKEY hKey, LPCSTR lpSubKey) {
  return kst::host::GuardedCode(ERROR_REGISTRY_IO_FAILED,
                                [&] { return DeleteKey(hKey, lpSubKey, SubkeyRule::AsTheSystemDoes); });
}

KSTWIN_API DWORD WINAPI SHDeleteKeyA(HKEY hkey, LPCSTR pszSubKey) {
  return static_cast<DWORD>(kst::host::GuardedCode(
      ERROR_REGISTRY_IO_FAILED, [&] { return DeleteKey(hkey, pszSubKey, SubkeyRule::DeleteSubtree); }));
}

KSTWIN_API LONG WINAPI RegFlushKey(HKEY hKey) {
  return kst::host::GuardedCode(ERROR_REGISTRY_IO_FAILED, [&] {
    return ResolveKeyHandle(hKey) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
  });
}
}
