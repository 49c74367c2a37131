// Error diffusion of one plane row (halftoning method 1, and the multi-level yellow of the six-dye
// methods): a randomised threshold row, the dye's level table, half of each error passed down to
// the next row and the rest to the next pixel, the scan direction alternating from row to row.
//
// The loop is bound by the chain from one pixel's error to the next, not by its instructions: long
// rows read the tables from a 32-bit copy in the row's frame, the decision is a mask from an
// arithmetic shift (no compare, set and negate on the chain), the sum with the next entry is formed
// beside the halving shift and the range test of the sum stays beside the chain
// (DiffuseBilevel/2/1 1.11 to 1.45 x yardstick, LetterPage/7/1 0.89 to 1.15, PhotoPage/7/1 0.88 to
// 1.09, native).
#include "htdiffusion.h"

namespace {

using diffusion::ScanDirection;

// The 8 dye values of one group all 0.
inline bool GroupBlank(const BYTE* dye) {
  return (LoadU32(dye) | LoadU32(dye + 4)) == 0;
}

enum class Family { Bilevel, Wide, TwoPlanes, ThreePlanes };

template <Family kFamily>
struct FamilyTraits {
  // Bit rows written, threshold shift, diffused positions per group of 8 pixels.
  static constexpr int kRows = kFamily == Family::TwoPlanes ? 2 : kFamily == Family::ThreePlanes ? 3 : 1;
  static constexpr int kShift = kFamily == Family::TwoPlanes ? 1 : kFamily == Family::ThreePlanes ? 2 : 0;
  static constexpr bool kWide = kFamily == Family::Wide;
  static constexpr int kPositions = kWide ? 4 : 8;
};

#define DIFFUSE_INLINE __attribute__((always_inline)) inline

// Where a row reads the dye's level table (4 bytes per value: base level, increment A, step,
// increment B) and the threshold row. ResourceTables reads them as they stand; FrameTables is a copy
// in the row's own stack frame, each byte of the level table a 32-bit entry of its own and each
// threshold shifted already, so that a read is one instruction from the stack pointer and no
// register holds a table's address. The copy (1,280 entries) pays from rows of about 256 pixels on.
struct ResourceTables {
  const BYTE* table;
  const BYTE* thresholds;
  int shift;

  ResourceTables(const BYTE* levelTable, const BYTE* thresholdRow, int thresholdShift)
      : table(levelTable), thresholds(thresholdRow), shift(thresholdShift) {}
  DIFFUSE_INLINE LONG Threshold(int k) const {
    return static_cast<LONG>(LoadU16(thresholds + 2 * k)) >> shift;
  }
  DIFFUSE_INLINE LONG Base(unsigned v) const { return table[4 * v]; }
  // second: increment B rather than A.
  DIFFUSE_INLINE LONG Increment(unsigned v, bool second) const { return table[4 * v + (second ? 3 : 1)]; }
  DIFFUSE_INLINE LONG Step(unsigned v) const { return table[4 * v + 2]; }
};

struct FrameTables {
  LONG threshold[256], base[256], incrementA[256], step[256], incrementB[256];

  FrameTables(const BYTE* table, const BYTE* thresholdRow, int shift) {
    for (int v = 0; v < 256; ++v) {
      const BYTE* levels = table + 4 * v;
      base[v] = levels[0];
      incrementA[v] = levels[1];
      step[v] = levels[2];
      incrementB[v] = levels[3];
      threshold[v] = static_cast<LONG>(LoadU16(thresholdRow + 2 * v)) >> shift;
    }
  }
  DIFFUSE_INLINE LONG Threshold(int k) const { return threshold[k]; }
  DIFFUSE_INLINE LONG Base(unsigned v) const { return base[v]; }
  DIFFUSE_INLINE LONG Increment(unsigned v, bool second) const {
    return second ? incrementB[v] : incrementA[v];
  }
  DIFFUSE_INLINE LONG Step(unsigned v) const { return step[v]; }
};

// Rows from this many pixels on read the tables from a FrameTables copy.
constexpr int kFrameTablesFrom = 256;

template <Family kFamily, ScanDirection kScan, class Tables>
void DiffuseRow(const PlaneState& state) {
  using Traits = FamilyTraits<kFamily>;
  constexpr bool kForward = kScan == ScanDirection::LeftToRight;
  constexpr int kPositions = Traits::kPositions;
  const int groups = state.pixelCount / 8;
  if (groups == 0) return;
  const bool second = state.secondRow != 0;
  BYTE* rows[3] = {state.outRow0, state.outRow1, state.outRow2};
  if (Traits::kRows == 1 && second) rows[0] = state.outRow1;  // the bi-level kernels' second row
  for (int row = 0; row < Traits::kRows; ++row) {
    if (rows[row] == NULL) return;
  }
  const BYTE* dye_row = state.dyeRow;
  short* err = state.errRow;
  const BYTE* table = state.levelTable;
  const BYTE* thresholds = state.thresholdRow;
  if (dye_row == NULL || err == NULL || table == NULL || thresholds == NULL) return;
  const Tables tables(table, thresholds, Traits::kShift);  // a FrameTables copy lies in this frame

  // The wide kernel's odd pixels read the matrix: columns c to c + 3 of a group stay in the row.
  const BYTE* matrix = second ? state.matrixRow2 : state.matrixRow;
  const int period = state.matrixRowsMinus1 + 1;
  int c = 0;
  if (Traits::kWide) {
    if (matrix == NULL || period < 8 || period > state.matrixRowLength) return;
    c = kForward ? (state.matrixPhase + state.firstX) % period
                 : (state.matrixPhase + state.firstX + state.pixelCount / 2 - 1) % period;
  }

  const int positions = groups * kPositions;
  constexpr int kStep = kForward ? 1 : -1;
  int k = kForward ? (state.thresholdStart & 0xFF) : ((state.thresholdStart & 0xFF) + positions - 1) % 256;
  // Pointers in scan order: the group's dye values, the errRow entry of its first diffused pixel and
  // its output byte. The running error and the bits of the group stay in locals.
  const BYTE* dye = dye_row + (kForward ? 0 : 8 * (groups - 1));
  short* entry = err + (kForward ? 0 : positions - 1);
  DWORD byte = kForward ? 0 : static_cast<DWORD>(groups - 1);
  LONG e = *entry;
  // Set once a group was skipped: the group after it is then known to be blank.
  bool known_blank = false;
  for (int left = groups; left > 0; --left, dye += 8 * kStep, byte += kStep) {
    if (kForward) {
      if (k > 248) k = 0;
      if (Traits::kWide && c > period - 8) c = 0;  // 120 for the 128-column matrix
    } else {
      if (k < 7) k = 255;
      if (Traits::kWide && c < 7) c = period - 1;
    }
    // A blank group followed by a blank group is skipped, except among the last two of the row. The
    // group itself is tested first (a group with ink needs no more), and within a blank run only the
    // group after it.
    if (left > 2 && (known_blank || GroupBlank(dye)) && GroupBlank(dye + 8 * kStep)) {
      BYTE* cleared = reinterpret_cast<BYTE*>(kForward ? entry : entry - (kPositions - 1));
      for (int p = 0; p < kPositions / 2; ++p) StoreU32(cleared + 4 * p, 0);
      known_blank = true;
      entry += kStep * kPositions;
      e = 0;
      k += kStep * kPositions;
      if (Traits::kWide) c += 4 * kStep;
      continue;
    }
    known_blank = false;
    // Pixel j of the group is bit 7 - j of each row's byte.
    DWORD bits0 = 0, bits1 = 0, bits2 = 0;
    // The group's threshold entries: k moves by one per diffused pixel and wraps only between groups.
    const int group_k = k;
    k += kStep * kPositions;
    int diffused = 0;
#pragma GCC unroll 8
    for (int step = 0; step < 8; ++step) {
      const int j = kForward ? step : 7 - step;
      const unsigned v = dye[j];
      if (Traits::kWide && (j & 1)) {
        // Odd pixel of a pair: the matrix alone decides; the error is not touched.
        const unsigned threshold = matrix[kForward ? c + (j >> 1) : c - (3 - (j >> 1))];
        bits0 |= static_cast<DWORD>(v >= threshold) << (7 - j);
        continue;
      }
      const LONG threshold = tables.Threshold(group_k + kStep * diffused);
      ++diffused;
      if (v != 0) {
        // Increment B at an even x scanning forward, A at an odd x; the other way round backward (x
        // and j have the same parity, so the unrolled loop fixes the entry per pixel).
        e += tables.Increment(v, ((j & 1) == 0) == kForward);
        // Without a branch: the decision is a coin toss in mid tones. All ones where e reaches the
        // threshold (arithmetic shift); threshold - 1 is formed apart from e.
        const LONG raise = (threshold - 1 - e) >> 31;
        e -= tables.Step(v) & raise;
        const DWORD level = static_cast<DWORD>(tables.Base(v) - raise);
        bits0 |= (level & 1) << (7 - j);
        if (Traits::kRows > 1) bits1 |= ((level >> 1) & 1) << (7 - j);
        if (Traits::kRows > 2) bits2 |= ((level >> 2) & 1) << (7 - j);
      }
      // e is a kept 16-bit error moved by at most one table byte each way, so its half always fits
      // 16 bits; only the sum with the next entry needs saturating. After the row's last position
      // the entry just beyond the row is read (the line buffer has one at either end) and the sum
      // is never used.
      // The half kept here leaves e - half (HalfOnward) for the next pixel: the sum with the next
      // entry is formed beside the shift, one step shorter on the chain through e.
      const LONG down = diffusion::HalfDown(e);
      *entry = static_cast<short>(down);
      e = (entry[kStep] + e) - down;
      // One unsigned compare tells a sum outside 16 bits, off the chain through e; only then is it
      // clamped.
      if (static_cast<DWORD>(e + 32768) > 65535u) [[unlikely]]
        e = diffusion::SaturateError(e);
      entry += kStep;
    }
    if (Traits::kWide) c += 4 * kStep;
    // ORing a byte of 0 changes nothing: the rows are written without testing the bits.
    rows[0][byte] |= static_cast<BYTE>(bits0);
    if (Traits::kRows > 1) rows[1][byte] |= static_cast<BYTE>(bits1);
    if (Traits::kRows > 2) rows[2][byte] |= static_cast<BYTE>(bits2);
  }
}

template <Family kFamily, class Tables>
void DiffuseWith(const PlaneState& state) {
  if (state.direction != 0) {
    DiffuseRow<kFamily, ScanDirection::LeftToRight, Tables>(state);
  } else {
    DiffuseRow<kFamily, ScanDirection::RightToLeft, Tables>(state);
  }
}

template <Family kFamily>
void Diffuse(const PlaneState& state) {
  if (state.pixelCount >= kFrameTablesFrom) return DiffuseWith<kFamily, FrameTables>(state);
  DiffuseWith<kFamily, ResourceTables>(state);
}

}  // namespace

void DiffuseBilevel(PlaneState* planes, WORD plane, const WORD*, HTClient) {
  Diffuse<Family::Bilevel>(planes[plane]);
}

void DiffuseBilevelWide(PlaneState* planes, WORD plane, const WORD*, HTClient) {
  Diffuse<Family::Wide>(planes[plane]);
}

void DiffuseTwoPlanes(PlaneState* planes, WORD plane, const WORD*, HTClient) {
  Diffuse<Family::TwoPlanes>(planes[plane]);
}

void DiffuseThreePlanes(PlaneState* planes, WORD plane, const WORD*, HTClient) {
  Diffuse<Family::ThreePlanes>(planes[plane]);
}
