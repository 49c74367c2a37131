// The colour-management library "mscms.dll" of the machine: the colour folder, installed
// profiles (files in that folder) and profile-device associations (in the machine's registry,
// HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows\CurrentVersion\ICM\Associations\<device>, one
// value per profile). Built once whole and once without each export (KST_MSCMS_WITHOUT_<name>),
// so that a machine can be given a library that lacks one.
#include <string>

#include "kstwin/colour.h"
#include "kstwin/files.h"
#include "kstwin/registry.h"
#include "machine/journal.h"
#include "machine/machine.h"
#include "machine/names.h"
#include "machine/paths.h"

#define KST_MSCMS_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr char kAssociationsKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\ICM\\Associations";

BOOL Fail(DWORD code) {
  SetLastError(code);
  return FALSE;
}

std::string ColourDirectory() {
  const kst::Machine& machine = kst::Machine::Current();
  if (kst::IsNtFamily(machine.Config().version)) return machine.SystemDirectory() + "\\spool\\drivers\\color";
  return machine.SystemDirectory() + "\\COLOR";
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of("\\/:");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool FileExists(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Creates the colour folder and the folders above it that are missing; the last error stays.
[[maybe_unused]] void EnsureFolder(const std::string& folder) {
  const DWORD saved = GetLastError();
  for (size_t at = folder.find('\\', 3); at != std::string::npos; at = folder.find('\\', at + 1)) {
    CreateDirectoryA(folder.substr(0, at).c_str(), nullptr);
  }
  CreateDirectoryA(folder.c_str(), nullptr);
  SetLastError(saved);
}

// The installed profile a name stands for (its path in the colour folder), or "" when it is not
// installed.
[[maybe_unused]] std::string InstalledProfile(LPCSTR profile_name) {
  const std::string installed = ColourDirectory() + "\\" + BaseName(profile_name);
  return FileExists(installed) ? installed : std::string();
}

bool IsValidDevice(LPCSTR device_name) {
  return device_name && *device_name && std::string(device_name).find('\\') == std::string::npos;
}

}  // namespace

#ifndef KST_MSCMS_WITHOUT_GetColorDirectoryA
KST_MSCMS_EXPORT BOOL WINAPI GetColorDirectoryA(LPCSTR pMachineName, LPSTR pBuffer, LPDWORD pdwSize) {
  if (pMachineName) return Fail(ERROR_NOT_SUPPORTED);
  if (!pdwSize) return Fail(ERROR_INVALID_PARAMETER);
  const std::string folder = ColourDirectory();
  const DWORD needed = static_cast<DWORD>(folder.size() + 1);
  if (!pBuffer || *pdwSize < needed) {
    *pdwSize = needed;
    return Fail(ERROR_INSUFFICIENT_BUFFER);
  }
  folder.copy(pBuffer, folder.size());
  pBuffer[folder.size()] = '\0';
  *pdwSize = needed;
  return TRUE;
}
#endif

#ifndef KST_MSCMS_WITHOUT_InstallColorProfileA
KST_MSCMS_EXPORT BOOL WINAPI InstallColorProfileA(LPCSTR pMachineName, LPCSTR pProfileName) {
  if (pMachineName) return Fail(ERROR_NOT_SUPPORTED);
  if (!pProfileName || !*pProfileName) return Fail(ERROR_INVALID_PARAMETER);
  if (!FileExists(pProfileName)) return Fail(ERROR_FILE_NOT_FOUND);
  const std::string folder = ColourDirectory();
  const std::string target = folder + "\\" + BaseName(pProfileName);
  if (!kst::EqualNoCase(kst::FullWindowsPath(pProfileName), kst::FullWindowsPath(target))) {
    EnsureFolder(folder);
    if (!CopyFileA(pProfileName, target.c_str(), FALSE)) return FALSE;  // CopyFileA's error
  }
  kst::Journal("colour", "\"call\":\"InstallColorProfileA\",\"profile\":" + kst::JsonString(target));
  return TRUE;
}
#endif

#ifndef KST_MSCMS_WITHOUT_AssociateColorProfileWithDeviceA
KST_MSCMS_EXPORT BOOL WINAPI AssociateColorProfileWithDeviceA(LPCSTR pMachineName, LPCSTR pProfileName,
                                                              LPCSTR pDeviceName) {
  if (pMachineName) return Fail(ERROR_NOT_SUPPORTED);
  if (!pProfileName || !*pProfileName || !IsValidDevice(pDeviceName)) return Fail(ERROR_INVALID_PARAMETER);
  const std::string installed = InstalledProfile(pProfileName);
  if (installed.empty()) return Fail(ERROR_FILE_NOT_FOUND);
  HKEY key = nullptr;
  const std::string path = std::string(kAssociationsKey) + "\\" + pDeviceName;
  if (const LONG result = RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                          nullptr, &key, nullptr);
      result != ERROR_SUCCESS) {
    return Fail(static_cast<DWORD>(result));
  }
  const std::string name = BaseName(installed);
  const LONG result =
      RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(installed.c_str()),
                     static_cast<DWORD>(installed.size() + 1));
  RegCloseKey(key);
  if (result != ERROR_SUCCESS) return Fail(static_cast<DWORD>(result));
  kst::Journal("colour", "\"call\":\"AssociateColorProfileWithDeviceA\",\"profile\":" +
                             kst::JsonString(installed) + ",\"device\":" + kst::JsonString(pDeviceName));
  return TRUE;
}
#endif

#ifndef KST_MSCMS_WITHOUT_DisassociateColorProfileFromDeviceA
KST_MSCMS_EXPORT BOOL WINAPI DisassociateColorProfileFromDeviceA(LPCSTR pMachineName, LPCSTR pProfileName,
                                                                 LPCSTR pDeviceName) {
  if (pMachineName) return Fail(ERROR_NOT_SUPPORTED);
  if (!pProfileName || !*pProfileName || !IsValidDevice(pDeviceName)) return Fail(ERROR_INVALID_PARAMETER);
  HKEY key = nullptr;
  const std::string path = std::string(kAssociationsKey) + "\\" + pDeviceName;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) {
    return Fail(ERROR_FILE_NOT_FOUND);
  }
  const LONG result = RegDeleteValueA(key, BaseName(pProfileName).c_str());
  RegCloseKey(key);
  if (result != ERROR_SUCCESS) return Fail(ERROR_FILE_NOT_FOUND);
  kst::Journal("colour", "\"call\":\"DisassociateColorProfileFromDeviceA\",\"profile\":" +
                             kst::JsonString(BaseName(pProfileName)) +
                             ",\"device\":" + kst::JsonString(pDeviceName));
  return TRUE;
}
#endif
