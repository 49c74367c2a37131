// The threshold-matrix kernels: one row of one plane, dye values against an ordered matrix, in
// whole groups of 8 pixels (8 output bits, leftmost pixel in bit 7).
#include "htband.h"
#include "htbytes.h"

namespace {

// A group of 8 dye values that are all 0 places no dot.
inline bool GroupIsBlank(const BYTE* dye) {
  return (LoadU32(dye) | LoadU32(dye + 4)) == 0;
}

// The rules are worked out on four pixels at once in a 32-bit word (pixel k in byte k): on this
// kind of code a comparison per byte, with its flag, shift and OR, cost more than the word's arithmetic.
// Kernel<MatrixDither> (random values) went from 2.6 to 3.2 x yardstick with it.
constexpr DWORD kHighBits = 0x80808080UL;

// Bit 7 of each byte set where that byte of a is at least that of b (unsigned). The low seven bits
// are compared in (a | 0x80) - (b & 0x7F), whose bytes never borrow from each other; where the top
// bits differ they decide alone.
inline DWORD AtLeast(DWORD a, DWORD b) {
  const DWORD low = (a | kHighBits) - (b & ~kHighBits);
  return ((a & ~b) | (~(a ^ b) & low)) & kHighBits;
}

// Bit 7 of each byte set where that byte is not 0 (exact: (x & 0x7F) + 0x7F never carries out).
inline DWORD NonZero(DWORD x) {
  return (((x & 0x7F7F7F7FUL) + 0x7F7F7F7FUL) | x) & kHighBits;
}

// The four top bits of an AtLeast word as a nibble, byte 0 in bit 3: the multiplier shifts bit 8k
// to bit 31 - k; every other product bit lands below bit 28 on a place of its own, so nothing
// carries into the nibble.
inline DWORD Nibble(DWORD high) {
  return ((high >> 7) * 0x80402010UL) >> 28;
}

inline BYTE GroupByte(DWORD first_four, DWORD last_four) {
  return static_cast<BYTE>((Nibble(first_four) << 4) | Nibble(last_four));
}

// One non-square group: pixels 2j and 2j + 1 share threshold j and print when v + 1 >= t, which is
// v >= t - 1 with t - 1 held at 0 (a threshold of 0 prints every value).
inline BYTE WideGroup(const BYTE* dye, const BYTE* threshold) {
  const DWORD t01 = 0x0101UL * threshold[0] | 0x01010000UL * threshold[1];
  const DWORD t23 = 0x0101UL * threshold[2] | 0x01010000UL * threshold[3];
  return GroupByte(AtLeast(LoadU32(dye), t01 - (NonZero(t01) >> 7)),
                   AtLeast(LoadU32(dye + 4), t23 - (NonZero(t23) >> 7)));
}

// The square rule over groups, ORed into out; c is the column of the first group.
void SquareGroups(const BYTE* dye, BYTE* out, const BYTE* row, DWORD groups, DWORD c, DWORD row_length) {
  for (DWORD group = 0; group < groups; ++group, dye += 8, ++out, c += 8) {
    if (c == row_length) c = 0;
    const DWORD first_four = LoadU32(dye), last_four = LoadU32(dye + 4);
    if ((first_four | last_four) == 0) continue;
    const BYTE* threshold = row + c;
    *out |= GroupByte(AtLeast(first_four, LoadU32(threshold)), AtLeast(last_four, LoadU32(threshold + 4)));
  }
}

// A block of 64 dye values that are all 0, tested in sixteen 32-bit words that stop at the first
// with ink: cheaper than the vector test where vector instructions are emulated, and on a block with
// ink usually one word (TestPage/10/2 from 2.60 to 2.73 x yardstick, mean of three runs).
inline bool BlockIsBlank(const BYTE* dye) {
  for (int word = 0; word < 16; ++word) {
    if (LoadU32(dye + 4 * word) != 0) return false;
  }
  return true;
}

// Whether a matrix row holds a threshold of 255, which the block rule below never prints.
bool RowHasTopThreshold(const BYTE* row, DWORD row_length) {
  for (DWORD at = 0; at < row_length; ++at) {
    if (row[at] == 0xFF) return true;
  }
  return false;
}

// One block of 64 pixels under the block rule, min(v + 1, 255) > t: for a threshold below 255 that
// is v >= t, and a threshold of 255 prints nothing. The 8 bytes replace what the output held. The
// block is worked out in 32-bit words like the groups: where vector instructions are emulated the
// word arithmetic is the cheaper one (LetterPage/7/2 from 1.6 to 1.9 x yardstick).
template <bool kMayHoldTop>
inline void StoreBlock(const BYTE* dye, BYTE* out, const BYTE* threshold) {
  for (int group = 0; group < 8; ++group, dye += 8, threshold += 8) {
    const DWORD t0 = LoadU32(threshold), t1 = LoadU32(threshold + 4);
    DWORD first_four = AtLeast(LoadU32(dye), t0), last_four = AtLeast(LoadU32(dye + 4), t1);
    if (kMayHoldTop) {
      first_four &= NonZero(~t0);
      last_four &= NonZero(~t1);
    }
    out[group] = GroupByte(first_four, last_four);
  }
}

// The groups of one multi-level row, the level count fixed so that no pixel tests it
// (Kernel<MatrixDitherMultiLevel>/4 from 0.9 to 1.6 x yardstick).
template <int kLevels>
void MultiLevelGroups(const BYTE* dye, BYTE* const out[3], const BYTE* row, const BYTE* const maps[3],
                      DWORD groups, DWORD c, DWORD period) {
  for (DWORD group = 0; group < groups; ++group, dye += 8, c += 8) {
    if (c == period) c = 0;
    if (GroupIsBlank(dye)) continue;
    const BYTE* threshold = row + c;
    unsigned bits0 = 0;
    unsigned bits1 = 0;
    unsigned bits2 = 0;
    for (int k = 0; k < 8; ++k) {
      const unsigned v = dye[k];
      const unsigned t = threshold[k];
      const unsigned bit = 0x80u >> k;
      if (kLevels == 3) {
        if (maps[0][v] + 1u >= t) {
          bits1 |= bit;
        } else if (maps[1][v] + 1u >= t) {
          bits0 |= bit;
        }
      } else if (kLevels == 4) {
        if (maps[0][v] >= t) {
          bits0 |= bit;
          bits1 |= bit;
        } else if (maps[1][v] >= t) {
          bits1 |= bit;
        } else if (maps[2][v] >= t) {
          bits0 |= bit;
        }
      } else {
        unsigned level = v / 36u + (v >= t ? 1u : 0u);
        if (level > 7) level = 7;
        if (level & 1) bits0 |= bit;
        if (level & 2) bits1 |= bit;
        if (level & 4) bits2 |= bit;
      }
    }
    if (kLevels == 8) {
      out[0][group] = static_cast<BYTE>(bits0);
      out[1][group] = static_cast<BYTE>(bits1);
      out[2][group] = static_cast<BYTE>(bits2);
    } else {
      out[0][group] |= static_cast<BYTE>(bits0);
      out[1][group] |= static_cast<BYTE>(bits1);
    }
  }
}

struct MatrixTarget {
  BYTE* out;
  const BYTE* row;
};

// The output row and matrix row of the first or the second call.
MatrixTarget TargetOf(const PlaneState& state) {
  if (state.secondRow != 0) return {state.outRow1, state.matrixRow2};
  return {state.outRow0, state.matrixRow};
}

}  // namespace

void MatrixDither(PlaneState* planes, WORD plane, const WORD* dyeIndex, HTClient client) {
  const PlaneState& state = planes[plane];
  const MatrixTarget target = TargetOf(state);
  if (target.out == NULL || target.row == NULL || state.dyeRow == NULL) return;
  const DWORD period = static_cast<DWORD>(state.matrixRowsMinus1) + 1;
  const DWORD groups = state.pixelCount / 8u;
  const BYTE* dye = state.dyeRow;
  BYTE* out = target.out;
  if (state.square != 0) {
    SquareGroups(dye, out, target.row, groups, (state.matrixPhase + state.firstX) % period,
                 state.matrixRowLength);
    return;
  }
  // Horizontal resolution twice the vertical: pixel pairs share a threshold, one step earlier.
  DWORD c = (state.matrixPhase + state.firstX / 2u) % period;
  for (DWORD group = 0; group < groups; ++group, dye += 8, ++out, c += 4) {
    if (c == period) c = 0;
    if (GroupIsBlank(dye)) continue;
    const BYTE bits = WideGroup(dye, target.row + c);
    *out |= bits;
  }
}

// The block twin keeps its own rule (whole blocks replace their bytes) but works it out in plain
// words: the vector form was the slower one where vector instructions are emulated.
void MatrixDitherMMX(PlaneState* planes, WORD plane, const WORD* dyeIndex, HTClient client) {
  const PlaneState& state = planes[plane];
  if (state.square == 0) {
    MatrixDither(planes, plane, dyeIndex, client);
    return;
  }
  const MatrixTarget target = TargetOf(state);
  if (target.out == NULL || target.row == NULL || state.dyeRow == NULL) return;
  const DWORD period = static_cast<DWORD>(state.matrixRowsMinus1) + 1;
  const DWORD row_length = state.matrixRowLength;
  const BYTE* dye = state.dyeRow;
  BYTE* out = target.out;
  DWORD c = (state.matrixPhase + state.firstX) % period;
  const DWORD blocks = state.pixelCount / 64u;
  const bool has_top = RowHasTopThreshold(target.row, row_length);
  for (DWORD block = 0; block < blocks; ++block, dye += 64, out += 8, c += 64) {
    if (c + 64 > row_length) c %= period;
    if (c + 64 > row_length) {
      // A matrix row shorter than a block plus its start: the groups follow the plain rule.
      SquareGroups(dye, out, target.row, 8, c, row_length);
      continue;
    }
    if (BlockIsBlank(dye)) continue;
    if (has_top) {
      StoreBlock<true>(dye, out, target.row + c);
    } else {
      StoreBlock<false>(dye, out, target.row + c);
    }
  }
  SquareGroups(dye, out, target.row, (state.pixelCount % 64u) / 8u, c, row_length);
}

void MatrixDitherMultiLevel(PlaneState* planes, WORD plane, const WORD* dyeIndex, HTClient client) {
  const PlaneState& state = planes[plane];
  // Rules exist for square dyes with 3, 4 or 8 levels; the configuration refuses the others.
  if (state.square == 0 || state.matrixRow == NULL || state.dyeRow == NULL) return;
  const WORD levels = state.levels;
  const BYTE* maps[3];  // the record is packed: copied out by value
  CSCopyMemory(&state.levelMaps, maps, sizeof maps);
  if (state.outRow0 == NULL || state.outRow1 == NULL) return;
  if (levels == 3 && (maps[0] == NULL || maps[1] == NULL)) return;
  if (levels == 4 && (maps[0] == NULL || maps[1] == NULL || maps[2] == NULL)) return;
  if (levels == 8 && state.outRow2 == NULL) return;
  if (levels != 3 && levels != 4 && levels != 8) return;
  const DWORD period = static_cast<DWORD>(state.matrixRowsMinus1) + 1;
  const DWORD c = (state.matrixPhase + state.firstX) % period;
  const DWORD groups = state.pixelCount / 8u;
  BYTE* out[3] = {state.outRow0, state.outRow1, state.outRow2};
  if (levels == 3) {
    MultiLevelGroups<3>(state.dyeRow, out, state.matrixRow, maps, groups, c, period);
  } else if (levels == 4) {
    MultiLevelGroups<4>(state.dyeRow, out, state.matrixRow, maps, groups, c, period);
  } else {
    MultiLevelGroups<8>(state.dyeRow, out, state.matrixRow, maps, groups, c, period);
  }
}

void NoDotsKernel(PlaneState* planes, WORD plane, const WORD* dyeIndex, HTClient client) {}
