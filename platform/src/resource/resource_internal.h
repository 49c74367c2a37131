// The resource functions' own lookup in a module's resource table.
#pragma once

#include <optional>
#include <string>

#include "kstwin/types.h"

namespace kst {

// A resource type or name as the resource functions take it: an integer id (MAKEINTRESOURCE(n)
// or "#n") or a name, kept in upper case as the table keeps it.
struct ResourceKey {
  bool is_id = true;
  WORD id = 0;
  std::string name;
};
ResourceKey ResourceKeyFrom(LPCSTR argument);

// The entry of a resource in module's table (in), by type, name and language (0 = as the system
// picks). entry NULL and error set when there is none.
struct ResourceLookup {
  const unsigned char* entry = nullptr;
  DWORD error = 0;
};
ResourceLookup FindResourceEntry(HMODULE module, const ResourceKey& type, const ResourceKey& name,
                                 WORD language);

// The data of a resource entry, when resource (in) is an entry of module's table (in). nullopt
// with *error set to ERROR_MOD_NOT_FOUND (module is no module) or ERROR_INVALID_HANDLE.
struct ResourceData {
  const unsigned char* data = nullptr;
  DWORD size = 0;
};
std::optional<ResourceData> ResourceEntryData(HMODULE module, HRSRC resource, DWORD* error);

}  // namespace kst
