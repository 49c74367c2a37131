// Key handles of this process and the steps every registry call shares: resolving a handle to
// the key it stands for, the machine's system, and the hive call. Internal to the registry.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "registry/registry_hive.h"

namespace kst::registry {

// What an HKEY stands for: one key of one machine's hive, by its path and its identity. A key
// deleted under an open handle is noticed on the handle's next use (ERROR_KEY_DELETED), also when
// a key of the same name was created since. A predefined key stands for whatever key is at its
// path.
struct OpenKey {
  std::string hive_path;
  KeyPath path;
  KeyId id = kRootKeyId;
  REGSAM access = KEY_ALL_ACCESS;
  bool predefined = false;
};

// The key an open key stands for in hive; nullptr when it was deleted.
const Key* FindOpenKey(const Hive& hive, const OpenKey& key);
Key* FindOpenKey(Hive& hive, const OpenKey& key);

// The key behind hKey: a predefined key (in the current machine) or a handle of this process;
// nullopt for anything else (ERROR_INVALID_HANDLE).
std::optional<OpenKey> ResolveKeyHandle(HKEY hKey);

// Takes a handle value for a key about to be opened, so that giving it out later needs no memory;
// it stays invalid until CompleteKeyHandle. The value is never NULL nor a predefined value.
HKEY ReserveKeyHandle();
void CompleteKeyHandle(HKEY hKey, OpenKey&& key) noexcept;

// Removes a handle of this process; false when it is not open (predefined keys are not in it).
bool RemoveKeyHandle(HKEY hKey);

// Access rights a handle gets for samDesired, with the generic rights mapped to key rights.
REGSAM KeyAccessFor(REGSAM samDesired);

enum class AccessCheck { Passed, Denied };

// Windows NT checks a handle's access rights for each operation; Windows 9x has no key security
// and lets every handle do everything.
AccessCheck CheckAccess(const OpenKey& key, REGSAM needed);

// True when the machine runs a Windows NT system (the registry follows its rules there).
bool MachineIsNt();

// *joined receives key's path followed by the components of sub_key (NULL is the same as "").
// A name longer than kMaxKeyNameLength or a path deeper than kMaxKeyDepth: ERROR_INVALID_PARAMETER.
[[nodiscard]] LONG JoinPath(const KeyPath& key, const char* sub_key, KeyPath* joined);

// Run an operation on the hive of key (see ReadHive and WriteHive). A failure of the store is
// reported on stderr, naming the hive: a missing or damaged hive once until a call succeeds
// again, a failed write each time.
[[nodiscard]] LONG ReadKeyHive(const OpenKey& key, const std::function<LONG(const Hive& hive)>& read);
[[nodiscard]] LONG WriteKeyHive(const OpenKey& key,
                                const std::function<LONG(Hive& hive, bool* changed)>& write);

// Copies a name and its terminator into a caller's buffer of capacity characters; false (nothing
// written) when it does not fit.
bool CopyName(std::string_view name, char* buffer, DWORD capacity);

}  // namespace kst::registry
