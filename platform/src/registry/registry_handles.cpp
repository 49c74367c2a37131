// Key handles of this process, access checks, and the registry calls' way to the hive.
#include "registry/registry_handles.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

namespace kst::registry {

namespace {

std::mutex g_handles_mutex;
std::map<ULONG_PTR, std::optional<OpenKey>> g_handles;  // nullopt: reserved, not yet open
// Handle values count up from here in steps of 4 and are never reused, so a stale handle stays
// invalid instead of reaching another key.
ULONG_PTR g_next_handle = 0x00010000;

std::mutex g_report_mutex;
std::string g_last_report;            // the store failure reported last
std::atomic<bool> g_reported{false};  // a store failure was reported and no call succeeded since

// Generic rights as publicly documented.
constexpr REGSAM kGenericRead = 0x80000000UL;
constexpr REGSAM kGenericWrite = 0x40000000UL;
constexpr REGSAM kGenericExecute = 0x20000000UL;
constexpr REGSAM kGenericAll = 0x10000000UL;
constexpr REGSAM kMaximumAllowed = 0x02000000UL;

}  // namespace

std::optional<OpenKey> ResolveKeyHandle(HKEY hKey) {
  if (const PredefinedKey* predefined = FindPredefinedKey(hKey)) {
    OpenKey key;
    key.hive_path = Machine::Current().RegistryFile();
    key.path = KeyPath{predefined->root, predefined->prefix};
    key.access = KEY_ALL_ACCESS;
    key.predefined = true;
    return key;
  }
  std::lock_guard guard(g_handles_mutex);
  const auto found = g_handles.find(reinterpret_cast<ULONG_PTR>(hKey));
  if (found == g_handles.end() || !found->second) return std::nullopt;
  return *found->second;
}

const Key* FindOpenKey(const Hive& hive, const OpenKey& key) {
  const Key* found = hive.FindKey(key.path);
  if (!found || (!key.predefined && found->id != key.id)) return nullptr;
  return found;
}

Key* FindOpenKey(Hive& hive, const OpenKey& key) {
  return const_cast<Key*>(FindOpenKey(static_cast<const Hive&>(hive), key));
}

HKEY ReserveKeyHandle() {
  std::lock_guard guard(g_handles_mutex);
  const ULONG_PTR value = g_next_handle;
  g_handles.emplace(value, std::nullopt);
  g_next_handle += 4;
  return reinterpret_cast<HKEY>(value);
}

void CompleteKeyHandle(HKEY hKey, OpenKey&& key) noexcept {
  std::lock_guard guard(g_handles_mutex);
  const auto found = g_handles.find(reinterpret_cast<ULONG_PTR>(hKey));
  if (found != g_handles.end()) found->second.emplace(std::move(key));
}

bool RemoveKeyHandle(HKEY hKey) {
  std::lock_guard guard(g_handles_mutex);
  return g_handles.erase(reinterpret_cast<ULONG_PTR>(hKey)) == 1;
}

REGSAM KeyAccessFor(REGSAM samDesired) {
  REGSAM access = samDesired & 0x00ffffffUL & ~kMaximumAllowed;
  if (samDesired & kGenericRead) access |= KEY_READ;
  if (samDesired & kGenericWrite) access |= KEY_WRITE;
  if (samDesired & kGenericExecute) access |= KEY_EXECUTE;
  if (samDesired & (kGenericAll | kMaximumAllowed)) access |= KEY_ALL_ACCESS;
  return access;
}

AccessCheck CheckAccess(const OpenKey& key, REGSAM needed) {
  if (!MachineIsNt()) return AccessCheck::Passed;
  return (key.access & needed) == needed ? AccessCheck::Passed : AccessCheck::Denied;
}

bool MachineIsNt() {
  return IsNtFamily(Machine::Current().Config().version);
}

LONG JoinPath(const KeyPath& key, const char* sub_key, KeyPath* joined) {
  *joined = key;
  if (!sub_key) return ERROR_SUCCESS;
  // NOTE: Windows documents the limits, not the error; the call is refused as an invalid name.
  return AppendKeyPath(sub_key, &joined->components) == PathCheck::Sound ? ERROR_SUCCESS
                                                                         : ERROR_INVALID_PARAMETER;
}

namespace {

void Report(const HiveStatus& status) {
  std::lock_guard guard(g_report_mutex);
  switch (status.kind) {
    case FailureKind::None:
      g_last_report.clear();
      return;
    case FailureKind::Write:
      std::fprintf(stderr,
                   "kstwin: %s; the change was not made and the hive on disk is unchanged (error %ld)\n",
                   status.failure.c_str(), static_cast<long>(status.code));
      return;
    case FailureKind::Store:
      if (status.failure != g_last_report) {
        g_last_report = status.failure;
        std::fprintf(stderr, "kstwin: %s; registry calls fail with error %ld until it is repaired\n",
                     status.failure.c_str(), static_cast<long>(status.code));
      }
      return;
  }
}

// Reports status; the common case (no failure, nothing reported before) takes no lock.
LONG Reported(const HiveStatus& status) {
  if (status.kind != FailureKind::None || g_reported.load(std::memory_order_relaxed)) {
    Report(status);
    g_reported.store(status.kind == FailureKind::Store, std::memory_order_relaxed);
  }
  return status.code;
}

}  // namespace

LONG ReadKeyHive(const OpenKey& key, const std::function<LONG(const Hive& hive)>& read) {
  return Reported(ReadHive(key.hive_path, read));
}

LONG WriteKeyHive(const OpenKey& key, const std::function<LONG(Hive& hive, bool* changed)>& write) {
  return Reported(WriteHive(key.hive_path, HiveStart::FromFile, write));
}

bool CopyName(std::string_view name, char* buffer, DWORD capacity) {
  if (name.size() + 1 > capacity) return false;
  std::memcpy(buffer, name.data(), name.size());
  buffer[name.size()] = '\0';
  return true;
}

}  // namespace kst::registry
