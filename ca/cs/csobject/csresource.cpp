// Thin wrappers of the resource functions over handles carried as unsigned 32-bit values.
#include "cssystem.h"

#include <windows.h>

namespace {

HMODULE ToModule(unsigned long module) {
  return reinterpret_cast<HMODULE>(module);
}
HRSRC ToResource(unsigned long resource) {
  return reinterpret_cast<HRSRC>(resource);
}
HGLOBAL ToLoaded(unsigned long loaded_resource) {
  return reinterpret_cast<HGLOBAL>(loaded_resource);
}

}  // namespace

// Loads string id of module into buffer (out, buffer_size characters with the terminator).
// Returns LoadStringA's character count, 0 when there is no such string.
unsigned short CSLoadString(unsigned long module, unsigned long id, char* buffer,
                            unsigned short buffer_size) {
  const int copied = LoadStringA(ToModule(module), static_cast<UINT>(id), buffer, buffer_size);
  return static_cast<unsigned short>(copied);
}

// The resource name (in) of type (in) in module, in the neutral language. Returns its handle,
// 0 when there is none.
unsigned long CSFindResource(unsigned long module, const char* name, const char* type) {
  return reinterpret_cast<unsigned long>(FindResourceExA(ToModule(module), type, name, 0));
}

// Size in bytes of a found resource; 0 on failure.
unsigned long CSSizeofResource(unsigned long module, unsigned long resource) {
  return SizeofResource(ToModule(module), ToResource(resource));
}

// Loads a found resource. Returns the loaded resource's handle, 0 on failure.
unsigned long CSLoadResource(unsigned long module, unsigned long resource) {
  return reinterpret_cast<unsigned long>(LoadResource(ToModule(module), ToResource(resource)));
}

// The data address of a loaded resource; NULL on failure.
unsigned char* CSLockResource(unsigned long loaded_resource) {
  return static_cast<unsigned char*>(LockResource(ToLoaded(loaded_resource)));
}

// Nothing to do: resources stay mapped while their module is loaded. Returns 0.
int CSUnlockResource(unsigned long loaded_resource) {
  return 0;
}

// FreeResource's answer for a loaded resource.
int CSFreeResource(unsigned long loaded_resource) {
  return FreeResource(ToLoaded(loaded_resource));
}
