// Spaced diffusion (halftoning method 4): error diffusion over the Floyd-Steinberg neighbourhood in
// 1/16 units, whose threshold in light tones follows the distance to the nearest earlier dot (the
// spacing row), so that sparse dots keep apart; cyan and magenta (and the light pair) treat each
// other's nearby dots like their own. Rows always run left to right.
#include "htdiffusion.h"

namespace {

using diffusion::SaturateError;
using diffusion::TableEntry;

enum class Mode { Bilevel, Levels3, Levels4, Levels8 };

constexpr LONG kBlankThreshold = 400;  // the lowest values print only on a carried error this large
constexpr int kSkippedSpacing = 72;
constexpr int kFarSpacing = 128;

// Parts of the threshold rows (resource 131): base thresholds, partner limits, spacing pairs.
constexpr DWORD kPartnerLimits = 256;
constexpr DWORD kSpacingPairs = 512;

struct Weights {
  LONG right, belowLeft, below, belowRight;
};
constexpr Weights kPlainWeights = {7, 3, 5, 1};
constexpr Weights kCoupledWeights = {8, 2, 4, 2};

// The running values of one row and the rows they are kept in.
struct SpacedRow {
  // The three rows never overlap: restrict lets the compiler keep an error it just stored in a
  // register across the spacing row's byte stores.
  short* __restrict err;
  BYTE* __restrict spacing;
  const BYTE* __restrict thresholds;
  LONG carried;  // C, 1/16 units
  int running;   // M, the distance to the nearest dot, 8 per position

  // The spacing term: positive (harder to print) while the last dot is nearer than the value's
  // target distance.
  LONG SpacingTerm(DWORD value) const {
    const LONG pair = TableEntry(thresholds, kSpacingPairs + value);
    return (((pair & 0xFF) - running) * (pair >> 8)) >> 3;
  }
  void Dot(int x) {
    spacing[x] = 0;
    running = 8;
  }
  // A level-1 dot from the lowest range: a dot directly above or above right brings M closer.
  void RefinedDot(int x) {
    running = spacing[x] == 0 ? 6 : 8;
    spacing[x] = 0;
    if (spacing[x + 1] == 0) running -= 4;
  }
  void NoDot(int x) {
    if (running >= kFarSpacing) {
      spacing[x] = kFarSpacing;
      running = kFarSpacing;
    } else {
      spacing[x] = static_cast<BYTE>(running);
      running += 8;
    }
    if (running > spacing[x + 1]) running = spacing[x + 1] + 8;
  }
  // e in dye units to the right neighbour and the three below.
  void Distribute(int x, LONG e, const Weights& w) {
    err[x - 1] = SaturateError(err[x - 1] + w.belowLeft * e);
    err[x] = SaturateError(err[x] + w.below * e);
    carried = SaturateError(err[x + 1] + w.right * e);
    err[x + 1] = SaturateError(w.belowRight * e);
  }
};

// The partner plane's rows of a coupled plane; dye is NULL without coupling.
struct Partner {
  const BYTE* dye = NULL;
  const BYTE* spacing = NULL;
};

Partner PartnerOf(const PlaneState* planes, const PlaneState& state) {
  Partner partner;
  if (state.linked == 0 || state.partnerDyeRow == NULL || state.partnerByteRow == NULL) return partner;
  // The partner's rows must cover this row's pixels.
  const BYTE index = state.partnerIndex;
  if (index >= 6 || planes[index].pixelCount < state.pixelCount || planes[index].square != state.square)
    return partner;
  partner.dye = state.partnerDyeRow;
  partner.spacing = state.partnerByteRow;
  return partner;
}

struct Decision {
  unsigned level;
  LONG error;
};

// The lowest range of a multi-level dye: a level-1 dot against a spaced threshold, or none.
Decision LowestRange(SpacedRow& row, int x, LONG u, LONG threshold, LONG one) {
  if (u >= threshold) {
    row.RefinedDot(x);
    return {1, u - one};
  }
  row.NoDot(x);
  return {0, u};
}

// One diffused position of a multi-level dye with value v and base threshold t.
template <Mode kMode>
Decision MultiLevelPixel(SpacedRow& row, int x, unsigned v, LONG t) {
  const LONG c16 = row.carried >> 4;
  if constexpr (kMode == Mode::Levels3) {
    if (v >= 128) {
      const LONG u = static_cast<LONG>(v) + c16 - 128;
      row.Dot(x);
      return u >= t ? Decision{2, u - 127} : Decision{1, u};
    }
    if (v >= 2) {
      const LONG u = static_cast<LONG>(v) + c16;
      return LowestRange(row, x, u, t + row.SpacingTerm(2 * v), 127);
    }
    return LowestRange(row, x, c16, kBlankThreshold, 127);
  } else if constexpr (kMode == Mode::Levels4) {
    if (v >= 85) {
      const LONG base = v >= 170 ? 170 : 85;
      const unsigned level = v >= 170 ? 2 : 1;
      const LONG u = static_cast<LONG>(v) + c16 - base;
      row.Dot(x);
      return u >= t ? Decision{level + 1, u - 85} : Decision{level, u};
    }
    if (v >= 2) {
      const LONG u = static_cast<LONG>(v) + c16;
      return LowestRange(row, x, u, t + row.SpacingTerm(3 * v), 85);
    }
    return LowestRange(row, x, c16, kBlankThreshold, 85);
  } else {
    const LONG quarter = t >> 2;
    const unsigned q = v / 36;
    if (q >= 1) {
      const LONG u = static_cast<LONG>(v) - 36 * static_cast<LONG>(q) + c16;
      row.Dot(x);
      // Level 8 prints as 7, with the step taken all the same.
      return u >= quarter ? Decision{q + 1 > 7 ? 7 : q + 1, u - 36} : Decision{q, u};
    }
    if (v >= 2) {
      const LONG u = static_cast<LONG>(v) + c16;
      return LowestRange(row, x, u, quarter + row.SpacingTerm(7 * v), 36);
    }
    return LowestRange(row, x, c16, kBlankThreshold, 36);
  }
}

// One diffused position of a bi-level dye; w and d are the partner's value and spacing there.
template <bool kCoupled>
Decision BilevelPixel(SpacedRow& row, int x, unsigned v, LONG t, unsigned w, int d) {
  LONG u;
  LONG threshold;
  if (v <= 2) {
    u = row.carried >> 4;
    threshold = kBlankThreshold;
  } else if (kCoupled && v > 128) {
    u = (row.carried + 16 * static_cast<LONG>(v)) >> 4;
    threshold = (t * static_cast<LONG>(v)) >> 6;
  } else {
    if (kCoupled && w != 0 && v < 48 &&
        (w < v || static_cast<LONG>(w) <= TableEntry(row.thresholds, kPartnerLimits + v))) {
      // The partner's dot nearby counts as this plane's own.
      if (row.running > d) row.running = d + 8 > kFarSpacing ? kFarSpacing : d + 8;
    }
    u = (row.carried + 16 * static_cast<LONG>(v)) >> 4;
    threshold = t + row.SpacingTerm(v);
  }
  if (u >= threshold) {
    row.Dot(x);
    return {1, u - 255};
  }
  row.NoDot(x);
  return {0, u};
}

// kCoupled: the plane treats its partner's dots as its own (the form is chosen once a row).
template <Mode kMode, bool kCoupled = false>
void SpacedRowKernel(const PlaneState* planes, const PlaneState& state) {
  constexpr bool kBilevel = kMode == Mode::Bilevel;
  constexpr int kRows = kMode == Mode::Levels8 ? 3 : kMode == Mode::Bilevel ? 1 : 2;
  const int groups = state.pixelCount / 8;
  if (groups == 0) return;
  const bool square = state.square != 0;
  if (!kBilevel && !square) return;
  const bool second = kBilevel && state.secondRow != 0;
  BYTE* rows[3] = {second ? state.outRow1 : state.outRow0, state.outRow1, state.outRow2};
  for (int r = 0; r < kRows; ++r) {
    if (rows[r] == NULL) return;
  }
  const BYTE* dye_row = state.dyeRow;
  if (dye_row == NULL || state.errRow == NULL || state.byteRow == NULL || state.thresholdRow == NULL) return;

  // Unequal resolutions: the odd pixel of each pair comes from the matrix.
  const BYTE* matrix = second ? state.matrixRow2 : state.matrixRow;
  const int period = state.matrixRowsMinus1 + 1;
  int q = 0;
  if (!square) {
    if (matrix == NULL || period < 4 || period > state.matrixRowLength) return;
    q = (state.firstX + state.matrixPhase) % period;
  }
  const Partner partner = kBilevel ? PartnerOf(planes, state) : Partner{};
  if constexpr (kBilevel && !kCoupled) {
    if (partner.dye != NULL) return SpacedRowKernel<kMode, true>(planes, state);
  }
  constexpr Weights weights = kCoupled ? kCoupledWeights : kPlainWeights;
  const int per_group = square ? 8 : 4;
  const int positions = groups * per_group;

  SpacedRow row{state.errRow, state.byteRow, state.thresholdRow, 0, 0};
  row.running = row.spacing[0];
  row.carried = kMode == Mode::Levels8 ? 0 : row.err[0];
  row.err[0] = 0;
  int k = state.thresholdStart & 0xFF;
  for (int g = 0; g < groups; ++g) {
    if (k > 248) k = 0;
    if (!square && q + 4 > period) q = 0;
    const BYTE* dye = dye_row + 8 * g;
    const int first = g * per_group;
    if (groups - g > 2 && diffusion::SixteenBlank(dye)) {
      for (int p = first; p < first + per_group; ++p) {
        row.spacing[p] = kSkippedSpacing;
        row.err[p] = 0;
      }
      row.running = kSkippedSpacing;
      row.carried = 0;
      k += per_group;
      if (!square) q += 4;
      const int next = first + per_group;
      if (kCoupled && partner.spacing[next] < row.running) row.running = partner.spacing[next] + 8;
      if (row.spacing[next] < row.running) row.running = row.spacing[next] + 8;
      continue;
    }
    diffusion::GroupBits<kRows> bits;
    for (int j = 0; j < 8; ++j) {
      const unsigned v = dye[j];
      if (!square && (j & 1)) {
        if (v >= matrix[q]) bits.PutLevel(1, j);
        ++q;
        continue;
      }
      const int x = square ? 8 * g + j : 4 * g + j / 2;
      const LONG t = TableEntry(state.thresholdRow, static_cast<DWORD>(k));
      ++k;
      Decision decision;
      if constexpr (kBilevel) {
        const unsigned w = kCoupled ? partner.dye[8 * g + j] : 0;
        const int d = kCoupled ? partner.spacing[x] : 0;
        decision = BilevelPixel<kCoupled>(row, x, v, t, w, d);
      } else {
        decision = MultiLevelPixel<kMode>(row, x, v, t);
      }
      if (decision.level != 0) bits.PutLevel(decision.level, j);
      row.Distribute(x, decision.error, weights);
    }
    bits.OrInto(rows, static_cast<DWORD>(g));
  }
  // The walk saw the dots on the left and above; this pass adds those on the right.
  for (int i = positions - 1; i >= 1; --i) {
    if (row.spacing[i - 1] > row.spacing[i]) row.spacing[i - 1] = static_cast<BYTE>(row.spacing[i] + 8);
  }
}

}  // namespace

void SpacedDiffusion(PlaneState* planes, WORD plane, const WORD*, HTClient) {
  SpacedRowKernel<Mode::Bilevel>(planes, planes[plane]);
}

void SpacedDiffusionMultiLevel(PlaneState* planes, WORD plane, const WORD*, HTClient) {
  const PlaneState& state = planes[plane];
  switch (state.levels) {
    case 3:
      SpacedRowKernel<Mode::Levels3>(planes, state);
      break;
    case 4:
      SpacedRowKernel<Mode::Levels4>(planes, state);
      break;
    case 8:
      SpacedRowKernel<Mode::Levels8>(planes, state);
      break;
    default:
      break;  // refused at configuration
  }
}
