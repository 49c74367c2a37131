#include "browser.h"

#include <cstdio>
#include <cstring>
#include <new>

#include <windows.h>

#include "registry_key.h"

namespace {

// Runs body; memory that runs out while a path or key name is built gives the failure answer,
// as a missing setting does, so that no exception leaves an adapter.
template <class Result, class Body>
Result FailingOnNoMemory(Result failure, Body body) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return failure;
  }
}

constexpr char kNetscapeClass[] = "NetscapeMarkup";
constexpr char kNetscapeCommandKey[] = "HKCR\\NetscapeMarkup\\shell\\open\\command";

// The value name (null: the default value) of key as text into a buffer of size bytes; "" with false when the
// key is missing or the value cannot be read.
bool ReadText(const char* pszKey, const char* pszName, char* pszBuffer, int nSize) {
  pszBuffer[0] = '\0';
  try {
    cRegistryKey key(pszKey);
    int nLength = nSize;
    return key.GetString(pszName, pszBuffer, nLength) == 0;
  } catch (const cZK_ObjectException&) {
    // A missing key, or no memory to open it.
    pszBuffer[0] = '\0';
    return false;
  }
}

bool ReadDefault(const char* pszKey, char* pszBuffer, int nSize) {
  return ReadText(pszKey, nullptr, pszBuffer, nSize);
}

bool ReadNumber(HKEY hRoot, const char* pszKey, const char* pszName, int& nValue) {
  try {
    cRegistryKey key(hRoot, pszKey);
    return key.GetDWORD(pszName, nValue) == 0;
  } catch (const cZK_ObjectException&) {
    return false;
  }
}

void UpperCase(char* pszText) {
  for (; *pszText != '\0'; ++pszText) {
    if (*pszText >= 'a' && *pszText <= 'z') *pszText = static_cast<char>(*pszText - 'a' + 'A');
  }
}

// The .htm class name: the default value of HKCR\.htm.
bool ReadHtmClass(char (&szClass)[512]) {
  return ReadDefault("HKCR\\.htm", szClass, sizeof szClass);
}

// dwProductVersionMS of the program's version record; false when there is none.
bool ReadProductVersion(const char* pszPath, DWORD& nVersion) {
  DWORD nHandle = 0;
  const DWORD nSize = GetFileVersionInfoSizeA(pszPath, &nHandle);
  if (nSize == 0) return false;
  char* pBlock = new (std::nothrow) char[nSize];
  if (pBlock == nullptr) return false;
  bool bFound = false;
  if (GetFileVersionInfoA(pszPath, nHandle, nSize, pBlock)) {
    void* pValue = nullptr;
    UINT nLength = 0;
    if (VerQueryValueA(pBlock, "\\", &pValue, &nLength) && pValue != nullptr &&
        nLength >= sizeof(VS_FIXEDFILEINFO)) {
      nVersion = static_cast<const VS_FIXEDFILEINFO*>(pValue)->dwProductVersionMS;
      bFound = true;
    }
  }
  delete[] pBlock;
  return bFound;
}

// The major version of the Netscape program named by the NetscapeMarkup class, when that class
// is the .htm class; -1 otherwise.
int NetscapeDefaultMajor() {
  char szClass[512];
  if (!ReadHtmClass(szClass) || std::strcmp(szClass, kNetscapeClass) != 0) return -1;
  char szCommand[260];
  if (!ReadDefault(kNetscapeCommandKey, szCommand, sizeof szCommand)) return -1;
  return FailingOnNoMemory(-1, [&] {
    DWORD nVersion = 0;
    if (!ReadProductVersion(ProgramPathOfCommand(szCommand).c_str(), nVersion)) return -1;
    return static_cast<int>(HIWORD(nVersion));
  });
}

// Copies at most nLength - 1 characters of text into pszBuffer and terminates it; true when all
// of it fitted.
bool CopyCut(const std::string& text, char* pszBuffer, int nLength) {
  if (nLength <= 0) return false;
  const size_t nCopy = text.size() < static_cast<size_t>(nLength - 1) ? text.size() : nLength - 1;
  std::memcpy(pszBuffer, text.data(), nCopy);
  pszBuffer[nCopy] = '\0';
  return nCopy == text.size();
}

}  // namespace

std::string ProgramPathOfCommand(const char* pszCommand) {
  if (pszCommand[0] == '"') {
    const char* pszPath = pszCommand + 1;
    return std::string(pszPath, std::strcspn(pszPath, "\""));
  }
  return std::string(pszCommand, std::strcspn(pszCommand, " "));
}

bool IsIEDefaultBrowser() {
  char szClass[512];
  if (!ReadHtmClass(szClass) || std::strcmp(szClass, kNetscapeClass) == 0) return false;
  return FailingOnNoMemory(false, [&] {
    const std::string key = std::string("HKCR\\") + szClass + "\\shell\\open\\command";
    char szCommand[512];
    if (!ReadDefault(key.c_str(), szCommand, sizeof szCommand)) return false;
    UpperCase(szCommand);
    return std::strstr(szCommand, "IEXPLORE") != nullptr;
  });
}

bool IsNetscapeEarlyDefault() {
  const int nMajor = NetscapeDefaultMajor();
  return nMajor >= 0 && nMajor < 4;
}

bool IsNetscapeLateDefault() {
  return NetscapeDefaultMajor() >= 4;
}

BrowserChoice ChooseBrowser() {
  if (IsIEDefaultBrowser()) return InternetExplorer;
  if (IsNetscapeEarlyDefault()) return NetscapeEarly;
  if (IsNetscapeLateDefault()) return NetscapeLate;
  return NoBrowser;
}

// ---------------------------------------------------------------------------------------------

cBrowser::~cBrowser() = default;

bool cBrowser::IsSupported() {
  return GetVersion().first >= 4;
}

cIEBrowser::~cIEBrowser() = default;

bool cIEBrowser::UsesProxy() {
  int nEnable = 0;
  if (!ReadNumber(HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings",
                  "ProxyEnable", nEnable)) {
    return false;
  }
  return nEnable != 0;
}

bool cIEBrowser::GetExePath(char* buffer, int length) {
  if (length > 0) buffer[0] = '\0';
  // The fixed class, whatever the .htm class is.
  char szCommand[260];
  if (!ReadDefault("HKCR\\htmlfile\\shell\\open\\command", szCommand, sizeof szCommand)) return false;
  return FailingOnNoMemory(false, [&] {
    const std::string path = ProgramPathOfCommand(szCommand);
    if (path.empty() || length <= 0) return false;
    CopyCut(path, buffer, length);
    return true;
  });
}

std::pair<int, int> cIEBrowser::GetVersion() {
  char szPath[260];
  if (!GetExePath(szPath, sizeof szPath)) return {0, 0};
  DWORD nVersion = 0;
  if (!ReadProductVersion(szPath, nVersion)) return {0, 0};
  const int nMajor = HIWORD(nVersion);
  const int nMinor = LOWORD(nVersion);
  if (nMajor == 4) {
    switch (nMinor) {
      case 40:
        return {2, 0};
      case 70:
        return {3, 0};
      case 72:
        return {4, 0};
      default:
        return {0, 0};
    }
  }
  if (nMajor == 5) return {5, 0};
  return {0, 0};
}

// ---------------------------------------------------------------------------------------------

cNetscapeBrowser::~cNetscapeBrowser() = default;

bool cNetscapeBrowser::GetExePath(char* buffer, int length) {
  if (length > 0) buffer[0] = '\0';
  char szCommand[260];
  if (!ReadDefault(kNetscapeCommandKey, szCommand, sizeof szCommand)) return false;
  return FailingOnNoMemory(false, [&] { return CopyCut(ProgramPathOfCommand(szCommand), buffer, length); });
}

std::pair<int, int> cNetscapeBrowser::GetVersion() {
  char szPath[260];
  if (!GetExePath(szPath, sizeof szPath)) return {0, 0};
  DWORD nVersion = 0;
  if (!ReadProductVersion(szPath, nVersion)) return {0, 0};
  return {HIWORD(nVersion), LOWORD(nVersion)};
}

cNetscapeEarlyBrowser::~cNetscapeEarlyBrowser() = default;

bool cNetscapeEarlyBrowser::UsesProxy() {
  int nType = 0;
  if (!ReadNumber(HKEY_CURRENT_USER, "Software\\Netscape\\Netscape Navigator\\Proxy Information",
                  "Proxy Type", nType)) {
    nType = 0;
  }
  return nType > 0;
}

cNetscapeLateBrowser::~cNetscapeLateBrowser() = default;

bool cNetscapeLateBrowser::UsesProxy() {
  const std::string path = GetPrefsFilePath();
  if (path.empty()) return false;
  FILE* pFile = std::fopen(path.c_str(), "rt");
  if (pFile == nullptr) return false;
  static constexpr char kPreference[] = "\"network.proxy.type\"";
  bool bProxy = false;
  char szPiece[256];
  // fgets reads at most 255 characters of one line; a longer line comes in several pieces.
  while (!bProxy && std::fgets(szPiece, sizeof szPiece, pFile) != nullptr) {
    const char* pszFound = std::strstr(szPiece, kPreference);
    if (pszFound == nullptr) continue;
    // The comma and blank of a preference line stand between the name and its value; a piece
    // that ends before the value decides nothing.
    const char* pszAfter = pszFound + sizeof kPreference - 1;
    if (pszAfter[0] == '\0' || pszAfter[1] == '\0' || pszAfter[2] == '\0') continue;
    if (pszAfter[2] != '0') bProxy = true;
  }
  std::fclose(pFile);
  return bProxy;
}

std::string cNetscapeLateBrowser::GetPrefsFilePath() {
  return FailingOnNoMemory(std::string(), [this] { return m_BuildPrefsFilePath(); });
}

std::string cNetscapeLateBrowser::m_BuildPrefsFilePath() {
  char szPath[260];
  if (!GetExePath(szPath, sizeof szPath)) return "";
  UpperCase(szPath);
  std::string path = szPath;
  const size_t nComm = path.rfind("COMM");
  if (nComm != std::string::npos) path.erase(nComm);
  path += "Users\\";
  char szUser[260];
  if (!ReadText("HKCU\\Software\\Netscape\\Netscape Navigator\\biff", "CurrentUser", szUser, sizeof szUser) ||
      szUser[0] == '\0') {
    return "";
  }
  path += szUser;
  path += "\\prefs.js";
  if (path.size() >= MAX_PATH) return "";
  return path;
}
