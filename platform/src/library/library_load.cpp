// LoadLibraryA, LoadLibraryExA and FreeLibrary over the host's dlopen and dlclose, with Windows'
// reference counts and entry-point calls.
#include <dlfcn.h>
#include <link.h>

#include <map>
#include <memory>

#include "host/exception_guard.h"
#include "kstwin/library.h"
#include "library/library_internal.h"
#include "machine/journal.h"
#include "machine/names.h"
#include "machine/paths.h"

namespace kst {

namespace {

// Gives a host reference to a module back, as FreeLibrary does (the modules it unloads are told so).
struct HostModuleCloser {
  void operator()(void* handle) const {
    LoaderActivityScope activity(LoaderActivity::FreeLibraryCall);
    dlclose(handle);
  }
};
using HostModule = std::unique_ptr<void, HostModuleCloser>;

// A module loaded through LoadLibrary.
struct LoadedModule {
  HostModule host_handle;    // the one host reference the loader holds for all its loads
  unsigned load_count = 0;   // LoadLibrary calls not yet given back
  bool was_present = false;  // loaded with the program (or by the host) before LoadLibrary
};

// The modules LoadLibrary loaded, by handle, under the loader lock.
std::map<uintptr_t, LoadedModule>& LoadedModules() {
  static auto* modules = new std::map<uintptr_t, LoadedModule>;
  return *modules;
}

// The last error Windows gives for a file that the host could not load, from the host's message.
DWORD ErrorFromLoadFailure(const std::string& message) {
  if (message.find("undefined symbol") != std::string::npos) return ERROR_PROC_NOT_FOUND;
  if (message.find("cannot open shared object file") != std::string::npos) {
    return message.find("Permission denied") != std::string::npos ? ERROR_ACCESS_DENIED : ERROR_MOD_NOT_FOUND;
  }
  return ERROR_BAD_EXE_FORMAT;
}

// The HMODULE of a module the host loaded (in: the host's handle); 0 when unknown.
uintptr_t BaseOfHostHandle(void* handle) {
  link_map* map = nullptr;
  if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) return 0;
  return ModuleContaining(map->l_ld).base;
}

// An already loaded image whose file has one of the names module_name may have (Windows uses a
// loaded module of that name, wherever it came from).
std::optional<ModuleInfo> LoadedImageNamed(std::string_view module_name) {
  const std::vector<std::string> names = ModuleFileNames(module_name);
  for (const ModuleInfo& image : LoadedImages()) {
    const std::string file = image.host_path.substr(image.host_path.rfind('/') + 1);
    for (const std::string& name : names) {
      if (EqualNoCase(file, name)) return image;
    }
  }
  return std::nullopt;
}

// Loads the image at host_path (in), or counts one more load of it. NULL with the last error set.
HMODULE LoadImage(const std::string& host_path) {
  std::lock_guard guard(LoaderLock());
  const std::string program = ProgramHostPath();
  if (SameFile(host_path, program)) return reinterpret_cast<HMODULE>(ProgramBase());

  // The host may know the file under another name (a link, a relative path): compare files.
  bool was_present = false;
  for (const ModuleInfo& image : LoadedImages())
    was_present = was_present || SameFile(image.host_path, host_path);
  HostModule handle;
  {
    LoaderActivityScope activity(LoaderActivity::LoadLibraryCall);
    handle.reset(dlopen(host_path.c_str(), RTLD_NOW | RTLD_LOCAL));
  }
  if (!handle) {
    const char* message = dlerror();
    const std::string text = message ? message : "";
    Journal("library", "\"event\":\"load-failed\",\"module\":" + JsonString(ToWindowsPath(host_path)) +
                           ",\"reason\":" + JsonString(text));
    SetLastError(ErrorFromLoadFailure(text));
    return nullptr;
  }
  const uintptr_t base = BaseOfHostHandle(handle.get());
  // The record is made before the module is attached: running out of memory then leaves no
  // attached module behind that the loader does not know.
  auto& modules = LoadedModules();
  const bool recorded = base != 0 && modules.count(base) != 0;
  if (base != 0) modules.try_emplace(base);
  auto forget = [&] {
    if (base != 0 && !recorded) modules.erase(base);
  };
  bool attached = base != 0 && !TakeAttachRefusal(base);
  if (attached) {
    // A module without a compiled-in table has not reported its start: attach it now.
    LoaderActivityScope activity(LoaderActivity::LoadLibraryCall);
    attached = AttachModule(base);
  }
  if (!attached) {
    forget();
    SetLastError(ERROR_DLL_INIT_FAILED);
    return nullptr;  // the host reference goes with handle
  }
  LoadedModule& module = modules[base];
  if (module.load_count == 0) {
    module.host_handle = std::move(handle);
    module.was_present = was_present;
  }  // else the record holds a host reference already, and handle's goes
  ++module.load_count;
  return reinterpret_cast<HMODULE>(base);
}

}  // namespace

}  // namespace kst

extern "C" {

// See kstwin/library.h. Finds the file, then loads it as an image or reads it as a data file.
KSTWIN_API HMODULE WINAPI LoadLibraryExA(LPCSTR file_name, HANDLE file, DWORD flags) {
  return kst::host::GuardedCall(static_cast<HMODULE>(nullptr), [&]() -> HMODULE {
    if (file_name == nullptr || file != nullptr ||
        (flags & ~static_cast<DWORD>(LOAD_LIBRARY_AS_DATAFILE | LOAD_WITH_ALTERED_SEARCH_PATH)) != 0) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    const std::string_view name(file_name);
    if (flags & LOAD_LIBRARY_AS_DATAFILE) {
      const std::optional<std::string> host_path = kst::FindModuleFile(name);
      if (!host_path) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
      }
      DWORD error = ERROR_SUCCESS;
      HMODULE module = kst::LoadDataFileModule(*host_path, &error);
      if (!module) SetLastError(error);
      return module;
    }
    std::lock_guard guard(kst::LoaderLock());
    // A loaded module of the same name is used, wherever it was loaded from (documented for the
    // search order; a name with a folder is looked for there only).
    if (kst::SplitModuleName(name).folder.empty()) {
      if (auto loaded = kst::LoadedImageNamed(name)) return kst::LoadImage(loaded->host_path);
    }
    // NOTE: LOAD_WITH_ALTERED_SEARCH_PATH changes where Windows looks for the modules this one
    // needs; here the host finds those beside the module already, so the flag changes nothing.
    const std::optional<std::string> host_path = kst::FindModuleFile(name);
    if (!host_path) {
      SetLastError(ERROR_MOD_NOT_FOUND);
      return nullptr;
    }
    return kst::LoadImage(*host_path);
  });
}

KSTWIN_API HMODULE WINAPI LoadLibraryA(LPCSTR file_name) {
  return LoadLibraryExA(file_name, nullptr, 0);
}

// See kstwin/library.h. The last free detaches the module and gives the host reference back.
KSTWIN_API BOOL WINAPI FreeLibrary(HMODULE module) {
  return kst::host::GuardedCall(FALSE, [&]() -> BOOL {
    std::lock_guard guard(kst::LoaderLock());
    if (kst::FreeDataFileModule(module)) return TRUE;
    auto& modules = kst::LoadedModules();
    const auto found = modules.find(reinterpret_cast<uintptr_t>(module));
    if (found == modules.end()) {
      // NOTE: a module loaded with the program stays loaded; freeing it succeeds and changes nothing.
      if (module != nullptr && kst::DescribeModule(module).kind == kst::ModuleKind::Image) return TRUE;
      SetLastError(ERROR_MOD_NOT_FOUND);
      return FALSE;
    }
    if (--found->second.load_count > 0) return TRUE;
    kst::LoadedModule loaded = std::move(found->second);
    modules.erase(found);
    if (!loaded.was_present) {
      kst::LoaderActivityScope activity(kst::LoaderActivity::FreeLibraryCall);
      kst::DetachModule(reinterpret_cast<uintptr_t>(module));
    }
    loaded.host_handle.reset();  // unloads it, and the modules only it needed
    return TRUE;
  });
}

}  // extern "C"
