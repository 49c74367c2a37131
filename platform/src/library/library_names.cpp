// Module handles by name and module file names: GetModuleHandleA and GetModuleFileNameA.
#include <algorithm>
#include <cstring>

#include "host/exception_guard.h"
#include "kstwin/library.h"
#include "library/library_internal.h"
#include "machine/machine.h"
#include "machine/names.h"
#include "machine/paths.h"

extern "C" {

// See kstwin/library.h.
KSTWIN_API HMODULE WINAPI GetModuleHandleA(LPCSTR module_name) {
  return kst::host::GuardedCall(static_cast<HMODULE>(nullptr), [&]() -> HMODULE {
    if (module_name == nullptr) return reinterpret_cast<HMODULE>(kst::ProgramBase());
    const kst::ModuleNameParts parts = kst::SplitModuleName(module_name);
    const std::vector<std::string> names = kst::ModuleFileNames(parts.file);
    std::vector<std::string> full_paths;
    if (!parts.folder.empty()) {
      for (const std::string& name : names)
        full_paths.push_back(kst::FullWindowsPath(parts.folder + "\\" + name));
    }
    for (const kst::ModuleInfo& image : kst::LoadedImages()) {
      if (full_paths.empty()) {
        const std::string file = image.host_path.substr(image.host_path.rfind('/') + 1);
        for (const std::string& name : names) {
          if (kst::EqualNoCase(file, name)) return reinterpret_cast<HMODULE>(image.base);
        }
      } else {
        const std::string windows_path = kst::ToWindowsPath(image.host_path);
        for (const std::string& path : full_paths) {
          if (kst::EqualNoCase(windows_path, path)) return reinterpret_cast<HMODULE>(image.base);
        }
      }
    }
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  });
}

// See kstwin/library.h.
KSTWIN_API DWORD WINAPI GetModuleFileNameA(HMODULE module, LPSTR file_name, DWORD size) {
  return kst::host::GuardedCall(static_cast<DWORD>(0), [&]() -> DWORD {
    const kst::ModuleInfo info = kst::DescribeModule(module);
    if (info.kind != kst::ModuleKind::Image) {
      // Also for data-file modules (documented for LOAD_LIBRARY_AS_DATAFILE).
      SetLastError(ERROR_MOD_NOT_FOUND);
      return 0;
    }
    if (size == 0) return 0;
    if (file_name == nullptr) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    const std::string path = kst::ToWindowsPath(info.host_path);
    if (kst::IsNtFamily(kst::Machine::Current().Config().version) && path.size() >= size) {
      // Windows NT and 2000 fill the whole buffer without a terminator and answer size (documented
      // for Windows 2000 and XP).
      std::memcpy(file_name, path.data(), size);
      return size;
    }
    // Windows 9x cuts the name to fit and answers the length copied (documented for 95 and 98);
    // the terminator is always written.
    const DWORD copied = static_cast<DWORD>(std::min<size_t>(path.size(), size - 1));
    std::memcpy(file_name, path.data(), copied);
    file_name[copied] = '\0';
    return copied;
  });
}

}  // extern "C"
