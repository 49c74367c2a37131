// Library loading with the printer-driver directory as a fallback on Windows NT.
#include "cssystem.h"

#include <windows.h>

#include <string>
#include <vector>

namespace {

HMODULE ToModule(unsigned long module) {
  return reinterpret_cast<HMODULE>(module);
}

bool IsWindowsNt() {
  OSVERSIONINFOA version = {};
  version.dwOSVersionInfoSize = sizeof(version);
  return GetVersionExA(&version) && version.dwPlatformId == VER_PLATFORM_WIN32_NT;
}

// file_name inside the printer-driver directory; empty when the directory cannot be built.
std::string PathInDriverDirectory(const char* file_name) {
  unsigned short size = CSGetPrinterDriverDirectory(nullptr);
  if (size == 0) return {};
  std::vector<char> directory(size + 1ul, '\0');
  if (CSGetPrinterDriverDirectory(directory.data()) == 0) return {};
  std::string path(directory.data());
  if (path.empty() || path.back() != '\\') path += '\\';
  path += file_name;
  return path;
}

}  // namespace

// Loads the library file_name (in) and stores its handle in *module (out, untouched on failure).
// On Windows NT a library the search order does not find is tried in the printer-driver directory.
// Returns 0, or CSSys_ErrLibraryNotLoaded.
long CSLoadLibrary(char* file_name, unsigned long* module) {
  HMODULE loaded = LoadLibraryA(file_name);
  if (loaded == nullptr && file_name != nullptr && IsWindowsNt()) {
    std::string fallback = PathInDriverDirectory(file_name);
    if (!fallback.empty()) loaded = LoadLibraryExA(fallback.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  }
  if (loaded == nullptr) return CSSys_ErrLibraryNotLoaded;
  *module = reinterpret_cast<unsigned long>(loaded);
  return 0;
}

// The same as CSLoadLibrary.
long CSDrvLoadLibrary(char* file_name, unsigned long* module) {
  return CSLoadLibrary(file_name, module);
}

// Frees a library loaded by CSLoadLibrary. Returns 0, or CSSys_ErrLibraryNotFreed.
long CSFreeLibrary(unsigned long module) {
  return FreeLibrary(ToModule(module)) ? 0 : CSSys_ErrLibraryNotFreed;
}

// Stores GetProcAddress's answer for name (in) in *procedure (out) in every case, NULL included.
// Returns 0, or CSSys_ErrEntryNotFound when there is no such entry point.
long CSGetProcAddress(unsigned long module, char* name, FARPROC* procedure) {
  *procedure = GetProcAddress(ToModule(module), name);
  return *procedure != nullptr ? 0 : CSSys_ErrEntryNotFound;
}
