// Error diffusion of one plane row (halftoning method 1, and the multi-level yellow of the six-dye
// methods): a randomised threshold row, the dye's level table, half of each error passed down to
// the next row and the rest to the next pixel, the scan direction alternating from row to row.
#include "htdiffusion.h"

namespace {

using diffusion::ScanDirection;

enum class Family { Bilevel, Wide, TwoPlanes, ThreePlanes };

template <Family kFamily>
struct FamilyTraits {
  // Bit rows written, threshold shift, diffused positions per group of 8 pixels.
  static constexpr int kRows = kFamily == Family::TwoPlanes ? 2 : kFamily == Family::ThreePlanes ? 3 : 1;
  static constexpr int kShift = kFamily == Family::TwoPlanes ? 1 : kFamily == Family::ThreePlanes ? 2 : 0;
  static constexpr bool kWide = kFamily == Family::Wide;
  static constexpr int kPositions = kWide ? 4 : 8;
};

template <Family kFamily, ScanDirection kScan>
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
  int k = kForward ? (state.thresholdStart & 0xFF) : ((state.thresholdStart & 0xFF) + positions - 1) % 256;
  LONG e = err[kForward ? 0 : positions - 1];
  for (int n = 0; n < groups; ++n) {
    const int g = kForward ? n : groups - 1 - n;
    if (kForward) {
      if (k > 248) k = 0;
      if (Traits::kWide && c > period - 8) c = 0;  // 120 for the 128-column matrix
    } else {
      if (k < 7) k = 255;
      if (Traits::kWide && c < 7) c = period - 1;
    }
    const BYTE* dye = dye_row + 8 * g;
    // A blank group followed by a blank group is skipped, except among the last two of the row.
    if (groups - n > 2 && diffusion::SixteenBlank(kForward ? dye : dye - 8)) {
      for (int p = 0; p < kPositions; ++p) err[g * kPositions + p] = 0;
      e = 0;
      k += kForward ? kPositions : -kPositions;
      if (Traits::kWide) c += kForward ? 4 : -4;
      continue;
    }
    diffusion::GroupBits<Traits::kRows> bits;
    for (int step = 0; step < 8; ++step) {
      const int j = kForward ? step : 7 - step;
      const unsigned v = dye[j];
      if (Traits::kWide && (j & 1)) {
        // Odd pixel of a pair: the matrix alone decides; the error is not touched.
        const BYTE threshold = matrix[kForward ? c + (j >> 1) : c - (3 - (j >> 1))];
        if (v >= threshold) bits.PutLevel(1, j);
        continue;
      }
      const int x = 8 * g + j;
      const int position = Traits::kWide ? 4 * g + (j >> 1) : x;
      const LONG threshold = diffusion::TableEntry(thresholds, static_cast<DWORD>(k)) >> Traits::kShift;
      k += kForward ? 1 : -1;
      if (v != 0) {
        const BYTE* entry = table + 4 * v;
        unsigned level = entry[0];
        // Byte 3 at an even x scanning forward, byte 1 at an odd x; the other way round backward.
        const bool even = (x & 1) == 0;
        e += even == kForward ? entry[3] : entry[1];
        // Without a branch: the decision is a coin toss in mid tones.
        const LONG raise = e >= threshold ? 1 : 0;
        e -= raise * entry[2];
        bits.PutLevel(level + static_cast<unsigned>(raise), j);
      }
      err[position] = diffusion::SaturateError(diffusion::HalfDown(e));
      const bool last = kForward ? position == positions - 1 : position == 0;
      if (!last) e = diffusion::SaturateError(err[position + (kForward ? 1 : -1)] + diffusion::HalfOnward(e));
    }
    if (Traits::kWide) c += kForward ? 4 : -4;
    bits.OrInto(rows, static_cast<DWORD>(g));
  }
}

template <Family kFamily>
void Diffuse(const PlaneState& state) {
  if (state.direction != 0) {
    DiffuseRow<kFamily, ScanDirection::LeftToRight>(state);
  } else {
    DiffuseRow<kFamily, ScanDirection::RightToLeft>(state);
  }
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
