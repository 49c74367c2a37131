// Finding, loading, locking and freeing resources of a module.
#include "host/exception_guard.h"
#include "kstwin/resource.h"
#include "resource/resource_internal.h"

extern "C" {

// See kstwin/resource.h. The handle is the entry in the module's table.
KSTWIN_API HRSRC WINAPI FindResourceExA(HMODULE module, LPCSTR type, LPCSTR name, WORD language) {
  return kst::host::GuardedCall(static_cast<HRSRC>(nullptr), [&]() -> HRSRC {
    const kst::ResourceLookup lookup =
        kst::FindResourceEntry(module, kst::ResourceKeyFrom(type), kst::ResourceKeyFrom(name), language);
    if (lookup.entry == nullptr) {
      SetLastError(lookup.error);
      return nullptr;
    }
    return reinterpret_cast<HRSRC>(const_cast<unsigned char*>(lookup.entry));
  });
}

KSTWIN_API HRSRC WINAPI FindResourceA(HMODULE module, LPCSTR name, LPCSTR type) {
  // FindResource asks for the neutral language, so the system picks (documented for FindResourceEx).
  return FindResourceExA(module, type, name, MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL));
}

// See kstwin/resource.h.
KSTWIN_API HGLOBAL WINAPI LoadResource(HMODULE module, HRSRC resource) {
  return kst::host::GuardedCall(static_cast<HGLOBAL>(nullptr), [&]() -> HGLOBAL {
    DWORD error = 0;
    const auto data = kst::ResourceEntryData(module, resource, &error);
    if (!data) {
      SetLastError(error);
      return nullptr;
    }
    // The data lies in the module's read-only table already: its address is the handle, and
    // LockResource gives it back unchanged.
    return const_cast<unsigned char*>(data->data);
  });
}

KSTWIN_API LPVOID WINAPI LockResource(HGLOBAL loaded_resource) {
  return loaded_resource;
}

// See kstwin/resource.h.
KSTWIN_API DWORD WINAPI SizeofResource(HMODULE module, HRSRC resource) {
  return kst::host::GuardedCall(static_cast<DWORD>(0), [&]() -> DWORD {
    DWORD error = 0;
    const auto data = kst::ResourceEntryData(module, resource, &error);
    if (!data) {
      SetLastError(error);
      return 0;
    }
    return data->size;
  });
}

// See kstwin/resource.h.
KSTWIN_API BOOL WINAPI FreeResource(HGLOBAL loaded_resource) {
  // 32-bit Windows frees nothing here and answers FALSE, the answer for success (documented).
  return FALSE;
}

}  // extern "C"
