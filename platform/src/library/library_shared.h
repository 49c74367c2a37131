// What the resource functions read of a module: its compiled-in resource table, and the
// little-endian values in it. The rest of the module loader is the library area's own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

#include "kstwin/types.h"

namespace kst {

// Little-endian values of a compiled-in table at an address that need not be aligned.
inline uint32_t ReadU32(const unsigned char* at) {
  uint32_t value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

inline uint16_t ReadU16(const unsigned char* at) {
  uint16_t value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

// A compiled-in table: a position-independent byte block (its layout: tools/kstrc/README.md).
struct TableBytes {
  const unsigned char* data = nullptr;
  size_t size = 0;
};

// The resource table of module (in; NULL = the program). nullopt with *error set to
// ERROR_MOD_NOT_FOUND when module is no module, or ERROR_RESOURCE_DATA_NOT_FOUND when the module
// has no (sound) resource table.
std::optional<TableBytes> ModuleResourceTable(HMODULE module, DWORD* error);

}  // namespace kst
