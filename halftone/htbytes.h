// Unaligned reads and writes of the engine's byte rows and tables. Plain loads and stores: the
// compiler turns each into one move, where a call into the common-services library per pixel cost
// more than the pixel's work (pixel generation and the diffusion kernels read several per pixel).
#pragma once

#include <windows.h>

#include <cstring>

inline DWORD LoadU32(const BYTE* at) {
  DWORD value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

inline void StoreU32(BYTE* at, DWORD value) {
  std::memcpy(at, &value, sizeof value);
}

inline WORD LoadU16(const BYTE* at) {
  WORD value;
  std::memcpy(&value, at, sizeof value);
  return value;
}
