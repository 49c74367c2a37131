// Arithmetic shared by the error-diffusion kernel families: saturated 16-bit errors, the halving
// split, threshold-row reads, blank-run tests and the bit bytes of a group of 8 pixels.
#pragma once

#include "htband.h"
#include "htbytes.h"

namespace diffusion {

enum class ScanDirection { LeftToRight, RightToLeft };

// Errors are kept in 16 bits; every sum is formed in 32 bits and saturated when it is kept, so an
// extreme table cannot wrap an error round to the other sign.
inline short SaturateError(LONG value) {
  if (value > 32767) return 32767;
  if (value < -32768) return -32768;
  return static_cast<short>(value);
}

// The half of an error passed down to the next row (arithmetic shift: toward minus infinity).
inline LONG HalfDown(LONG error) {
  return error >> 1;
}

// What remains for the next pixel once the half is passed down.
inline LONG HalfOnward(LONG error) {
  return error - (error >> 1);
}

// Entry (in) of a table of unsigned 16-bit entries.
inline LONG TableEntry(const BYTE* table, DWORD entry) {
  return LoadU16(table + 2 * entry);
}

// 16 dye values (this group and the next) all 0: the group prints nothing.
inline bool SixteenBlank(const BYTE* dye) {
  return (LoadU32(dye) | LoadU32(dye + 4) | LoadU32(dye + 8) | LoadU32(dye + 12)) == 0;
}

// The bytes of one group of 8 pixels for up to three bit rows; pixel j is bit 7 - j.
template <int kRows>
struct GroupBits {
  BYTE bytes[kRows] = {};

  // Bits 0 to kRows - 1 of level (in) at pixel j.
  void PutLevel(unsigned level, int j) {
    const BYTE bit = static_cast<BYTE>(0x80u >> j);
    for (int row = 0; row < kRows; ++row) {
      if (level & (1u << row)) bytes[row] |= bit;
    }
  }
  // ORed into byte (in) of each row; kernels never clear what is there.
  void OrInto(BYTE* const* rows, DWORD byte) const {
    for (int row = 0; row < kRows; ++row) {
      if (bytes[row] != 0) rows[row][byte] |= bytes[row];
    }
  }
};

}  // namespace diffusion
