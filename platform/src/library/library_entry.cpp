// Module entry points: DllMain is told when its module is attached and detached.
// A module with a compiled-in table reports its own initialisation and finalisation through
// kstwin_module_attach and kstwin_module_detach (kstrc generates the calls), so that modules loaded
// with the program are attached as Windows attaches them at start; LoadLibrary attaches the others.
#include <unistd.h>

#include <cstdio>
#include <map>
#include <set>

#include "host/exception_guard.h"
#include "kstwin/library.h"
#include "library/library_internal.h"
#include "machine/journal.h"
#include "machine/paths.h"

namespace kst {

namespace {

using EntryPoint = BOOL(WINAPI*)(HINSTANCE, DWORD, LPVOID);

struct EntryState {
  std::map<uintptr_t, EntryPoint> attached;  // attached images and their entry point (may be NULL)
  std::set<uintptr_t> refused;               // images whose entry point answered FALSE
};

// The entry-point state of the process, under the loader lock.
EntryState& Entries() {
  static auto* state = new EntryState;  // lives until exit: images detach late
  return *state;
}

thread_local LoaderActivity t_activity = LoaderActivity::ProgramStartOrExit;

// Windows passes NULL as reserved for LoadLibrary and FreeLibrary, and non-NULL at program start
// and exit.
LPVOID ReservedFor(LoaderActivity activity) {
  return activity == LoaderActivity::ProgramStartOrExit ? reinterpret_cast<LPVOID>(1) : nullptr;
}

}  // namespace

LoaderActivityScope::LoaderActivityScope(LoaderActivity activity) : previous_(t_activity) {
  t_activity = activity;
}

LoaderActivityScope::~LoaderActivityScope() {
  t_activity = previous_;
}

LoaderActivity CurrentLoaderActivity() {
  return t_activity;
}

bool AttachModule(uintptr_t base) {
  std::lock_guard guard(LoaderLock());
  if (base == 0 || base == ProgramBase()) return true;  // a program has no entry point to call
  EntryState& state = Entries();
  if (state.attached.count(base)) return true;
  EntryPoint entry = nullptr;
  if (auto symbol = FindOwnSymbol(base, "DllMain")) entry = reinterpret_cast<EntryPoint>(symbol->address);
  const LoaderActivity activity = CurrentLoaderActivity();
  HINSTANCE instance = reinterpret_cast<HINSTANCE>(base);
  if (entry && !entry(instance, DLL_PROCESS_ATTACH, ReservedFor(activity))) {
    // Windows then tells the module DLL_PROCESS_DETACH and unloads it (documented for DllMain).
    entry(instance, DLL_PROCESS_DETACH, ReservedFor(activity));
    state.refused.insert(base);
    if (activity == LoaderActivity::ProgramStartOrExit) {
      // A module the program was linked with refused to start: Windows ends the process.
      const std::string path = DescribeModule(instance).host_path;
      Journal("library", "\"event\":\"init-failed\",\"module\":" + JsonString(ToWindowsPath(path)));
      std::fprintf(stderr, "kstwin: initialisation of %s failed; the process ends\n", path.c_str());
      _exit(1);
    }
    return false;
  }
  state.attached[base] = entry;
  return true;
}

bool TakeAttachRefusal(uintptr_t base) {
  std::lock_guard guard(LoaderLock());
  return Entries().refused.erase(base) != 0;
}

void DetachModule(uintptr_t base) {
  std::lock_guard guard(LoaderLock());
  EntryState& state = Entries();
  const auto found = state.attached.find(base);
  if (found == state.attached.end()) return;
  const EntryPoint entry = found->second;
  state.attached.erase(found);
  // NOTE: at process exit the layer's own objects are already gone, so a module is not told
  // DLL_PROCESS_DETACH then; only FreeLibrary's unload tells it.
  if (entry && CurrentLoaderActivity() == LoaderActivity::FreeLibraryCall) {
    entry(reinterpret_cast<HINSTANCE>(base), DLL_PROCESS_DETACH, nullptr);
  }
}

}  // namespace kst

// Called by a module's generated table code when the host has initialised the module.
extern "C" KSTWIN_API void kstwin_module_attach(const void* address_in_module) {
  kst::host::GuardedVoidCall([&] {
    const kst::ModuleInfo module = kst::ModuleContaining(address_in_module);
    if (module.kind == kst::ModuleKind::Image) kst::AttachModule(module.base);
  });
}

// Called by a module's generated table code when the host finalises the module.
extern "C" KSTWIN_API void kstwin_module_detach(const void* address_in_module) {
  kst::host::GuardedVoidCall([&] {
    const kst::ModuleInfo module = kst::ModuleContaining(address_in_module);
    if (module.kind == kst::ModuleKind::Image) kst::DetachModule(module.base);
  });
}
